// By hand rather than through QDateTime: a large guide has hundreds of
// thousands of times, and only this one form to read.
#include "playlist/guide/xmltv_time.h"

namespace orvo {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `count` characters from `at` as a decimal number; each caller first checks that they are
// digits, so no sign or bad character reaches this loop.
int number(std::string_view s, std::size_t at, std::size_t count)
{
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The caller checks that the month is 1 to 12 before calling, because the table is indexed by m -
// 1.
int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(int y, int m, int d)
{
    // Years are counted from March, so a leap day falls at the end of the year, and eras are
    // 400-year cycles of 146097 days. Example: 1970-01-01 gives y 1969, era 4, yoe 369, doy 306
    // and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The zone's offset from UTC in minutes.
std::optional<int> zoneMinutes(std::string_view z)
{
    // An empty zone counts as UTC, so a time with no zone is read as UTC.
    if (z.empty() || z == "Z" || z == "UTC" || z == "GMT")
        return 0;
    if (z[0] != '+' && z[0] != '-')
        return std::nullopt;
    const int sign = z[0] == '-' ? -1 : 1;
    z.remove_prefix(1);
    int hours = 0, minutes = 0;
    if (z.size() == 4 && isDigit(z[0]) && isDigit(z[1]) && isDigit(z[2]) && isDigit(z[3])) {
        hours = number(z, 0, 2);
        minutes = number(z, 2, 2);
    } else if (z.size() == 5 && isDigit(z[0]) && isDigit(z[1]) && z[2] == ':' && isDigit(z[3]) && isDigit(z[4])) {
        hours = number(z, 0, 2);
        minutes = number(z, 3, 2);
    } else if (z.size() == 2 && isDigit(z[0]) && isDigit(z[1])) {
        hours = number(z, 0, 2);
    } else {
        return std::nullopt;
    }
    // "+05:30" gives 330 and "-08" gives -480; "+1500" and "+0560" are refused.
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    return sign * (hours * 60 + minutes);
}

} // namespace

std::optional<qint64> xmltvTimeMs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits]))
        ++digits;
    // Twelve digits leave out the seconds and fourteen include them; any other run of digits, such
    // as a date alone, does not read.
    if (digits != 12 && digits != 14)
        return std::nullopt;
    const int year = number(text, 0, 4), month = number(text, 4, 2), day = number(text, 6, 2);
    const int hour = number(text, 8, 2), minute = number(text, 10, 2);
    const int second = digits == 14 ? number(text, 12, 2) : 0;
    // A second of 60 is allowed and simply runs into the next minute.
    if (year < 1970 || year > 2999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)
        || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::string_view zone = text.substr(digits);
    while (!zone.empty() && zone.front() == ' ')
        zone.remove_prefix(1);
    const std::optional<int> offset = zoneMinutes(zone);
    if (!offset)
        return std::nullopt;
    // The offset is subtracted: "20240101120000 +0200" is 10:00 UTC.
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second
        - qint64(*offset) * 60;
    return seconds * 1000;
}

} // namespace orvo
