#pragma once
// The stored form of a list of kept channels (favourites, recent channels):
// one text, a line per channel with its fields separated by tabs, under a
// first line that names the columns:
//   stream_id<TAB>name<TAB>stream_icon<TAB>category_id<TAB>num
// A tab, a line break or a backslash inside a field is written "\t", "\n",
// "\\"; a channel without a logo has "\-" for it, one without a number an
// empty field. Ten thousand channels read back in a few milliseconds, where
// as many JSON objects would hold up the start for tens (the whole
// preferences file is read before the first window shows). Columns are
// found by their names, so a later version may add some.
#include "portal/catalogue/live_entities.h"

#include <string>
#include <string_view>

namespace orvo::saved_channel_text {

std::string encode(const LiveStreamList &channels);

struct Decoded {
    LiveStreamList channels;
    qsizetype unreadable = 0; // lines without an identifier, or no header
};
Decoded decode(std::string_view text);

} // namespace orvo::saved_channel_text
