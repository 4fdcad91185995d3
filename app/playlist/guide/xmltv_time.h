#pragma once
// XMLTV times: "YYYYMMDDhhmmss +hhmm" (seconds, or minutes and seconds, may
// be left out; the zone as "+hhmm", "+hh:mm", "Z", "UTC" or "GMT", or none,
// which means UTC).
#include <QtGlobal>
#include <optional>
#include <string_view>

namespace orvo {

// UTC milliseconds since the epoch; none for a time that does not read
// (anything but digits and a zone, or a field out of range).
std::optional<qint64> xmltvTimeMs(std::string_view text);

} // namespace orvo
