#pragma once
// The catalogue's answers turned into entities straight from the answer's
// bytes: one pass of an on-demand parser, no document tree. Apart from the
// transport so that it runs on a worker and can be driven on its own (tests,
// fuzzing, benchmarks).
#include "core/platform/bounded_json.h"
#include "portal/catalogue/live_repository.h"

#include <QByteArray>

namespace orvo {

template <typename List>
struct DecodedAnswer {
    // The entities, or the error that reaches the caller (a malformed logo).
    LoadResult<List> result;
    // Syntax or TooDeep: the answer is no JSON we take; the list is empty.
    JsonParse::Error jsonError = JsonParse::Error::None;
    QString message; // why, short enough for a log line
};

// The rules, for either kind of answer:
// - the objects taken are the elements of a list, or of the list under the
//   first non-null of "categories", "streams" and "data"; nothing else;
// - entities whose identifier is empty are dropped; order is kept;
// - a channel whose logo is neither text nor null fails the whole list (the
//   error is set and the list is empty);
// - given a category, channels that say they belong to another one are
//   dropped first, whatever their logo (one log line);
// - a channel's number, guide key and archive ("num", "epg_channel_id",
//   "tv_archive", "tv_archive_duration") are read from numbers or texts;
//   absent, null or unreadable values leave them unset, never fail a list;
// - the whole answer must be valid JSON no deeper than kMaxJsonDepth, else
//   the list is empty and jsonError says why; malformed UTF-8 is replaced by
//   U+FFFD first, as for any JSON answer.
// An empty body is no answer: an empty list.
DecodedAnswer<LiveCategoryList> categoriesFromAnswer(QByteArray json);
DecodedAnswer<LiveStreamList> streamsFromAnswer(QByteArray json, const QString &categoryId = {});

} // namespace orvo
