#pragma once
// A guide answer of the provider API turned into listings, apart from the
// transport so that it can be driven on its own (tests, fuzzing). The short
// guide ("get_short_epg") and a channel's full listing
// ("get_simple_data_table") are read by the same rules.
//
// Portals differ: listings may be missing, unsorted, overlapping, with plain
// or Base64 texts, null fields and numbers as text. What comes out is always
// usable: a title, a start before the end, sorted by start, no two listings
// overlapping (of two that do, the one that starts later wins and the other
// ends where it begins).
#include "portal/guide/guide_listing.h"

#include <QTimeZone>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace orvo {

// The short guide: at most this many listings are looked at in one answer,
// and kept.
inline constexpr int kMaxGuideListingsRead = 64;
inline constexpr int kMaxGuideListingsKept = 8;
// A full listing: a fortnight of five-minute programmes, with room to spare.
inline constexpr int kMaxFullGuideListings = 5000;
// Texts are cut to these many characters.
inline constexpr int kMaxGuideTitleLength = 200;
inline constexpr int kMaxGuideDescriptionLength = 2000;

struct GuideDecodeRules {
    int maxRead = kMaxGuideListingsRead;
    int maxKept = kMaxGuideListingsKept;
    // Listings that have ended by then are dropped (the short guide's now).
    std::optional<qint64> droppedEndingByMs;
    // The zone the portal keeps its wall-clock times in, as login learnt
    // it; see decodeGuideAnswer().
    std::optional<QTimeZone> portalZone;
};

struct DecodedGuide {
    GuideListings listings;
    // The portal's offset from UTC, learnt from a listing that gives both
    // its timestamp and its wall-clock time (whole quarter hours).
    std::optional<qint64> learntOffsetMs;
};

// Times come from the timestamps; a listing that has only its wall-clock
// times is read in the portal's zone when login learnt it (and the answer
// does not contradict it), else with the offset the answer itself reveals,
// else as local time.
DecodedGuide decodeGuideAnswer(const nlohmann::json *answer, const GuideDecodeRules &rules);

// The short guide: the listings that have not ended by `nowMs`, at most
// kMaxGuideListingsKept of them.
GuideListings guideListingsFromAnswer(const nlohmann::json *answer, qint64 nowMs,
                                      const std::optional<QTimeZone> &portalZone = std::nullopt);

// A channel's full listing: past and future, at most kMaxFullGuideListings,
// with "has_archive" (0 or 1, as a number, a text or a boolean).
DecodedGuide fullGuideFromAnswer(const nlohmann::json *answer, const std::optional<QTimeZone> &portalZone);

// A text field as the portal sends it: the Base64 decoding when the value
// is Base64 that decodes to well-formed UTF-8 text (no control characters
// besides line breaks and tabs), otherwise the value as given.
QString guideText(std::string_view value);

// Sorted listings (by start, then end) made disjoint as described above;
// listings left empty go.
void resolveOverlaps(GuideListings &listings);

} // namespace orvo
