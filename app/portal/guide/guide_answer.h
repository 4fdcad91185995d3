#pragma once
// A short-guide answer of the provider API turned into listings, apart from
// the transport so that it can be driven on its own (tests, fuzzing).
//
// Portals differ: listings may be missing, unsorted, overlapping, in the
// past, with plain or Base64 texts, null fields and numbers as text. What
// comes out is always usable: a title, a start before the end, nothing that
// ended by `nowMs`, sorted by start.
#include "portal/guide/guide_listing.h"

#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace orvo {

// At most this many listings are looked at in one answer, and kept.
inline constexpr int kMaxGuideListingsRead = 64;
inline constexpr int kMaxGuideListingsKept = 8;
// Texts are cut to these many characters.
inline constexpr int kMaxGuideTitleLength = 200;
inline constexpr int kMaxGuideDescriptionLength = 2000;

GuideListings guideListingsFromAnswer(const nlohmann::json *answer, qint64 nowMs);

// A text field as the portal sends it: the Base64 decoding when the value
// is Base64 that decodes to well-formed UTF-8 text (no control characters
// besides line breaks and tabs), otherwise the value as given.
QString guideText(std::string_view value);

} // namespace orvo
