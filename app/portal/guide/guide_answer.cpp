// Decoding of the short-guide answer: texts (Base64 or plain), times (Unix
// seconds, else the portal's local date and time), validation and order.
#include "portal/guide/guide_answer.h"

#include "core/platform/bounded_json.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using json = nlohmann::json;

// Unix seconds outside this range are not times a guide speaks of.
constexpr qint64 kMinSeconds = 1;
// Seconds up to this bound, multiplied by 1000, stay far inside qint64, so the later conversions
// to milliseconds cannot overflow.
constexpr qint64 kMaxSeconds = 32503680000LL; // the year 3000

bool isBase64Alphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Well-formed Base64: the alphabet, then at most two "=" that complete the
// last group (or none).
bool looksLikeBase64(std::string_view s)
{
    if (s.empty())
        return false;
    std::size_t end = s.size();
    int padding = 0;
    // Strips at most two "=". A third one stays in the body and fails the alphabet check, so
    // "QQ===" is rejected.
    while (end > 0 && s[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    if (end == 0)
        return false;
    for (std::size_t i = 0; i < end; ++i) {
        if (!isBase64Alphabet(s[i]))
            return false;
    }
    // With padding, the whole value must form groups of four: "QQ==" passes, "QQ=" does not.
    // Unpadded, a length of 4n+1 cannot encode whole bytes, so "QQQQQ" fails while "QQ" and "QQQ"
    // pass. Ordinary words pass too, so this is only a first test.
    if (padding > 0)
        return s.size() % 4 == 0;
    return end % 4 != 1;
}

bool isDisplayableText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F)
            return false;
    }
    return true;
}

QString textOf(const json &object, const char *name, int maxLength, bool oneLine)
{
    const json *value = jsonMember(object, name);
    if (!value)
        return {};
    QString text;
    // Numbers and booleans keep their JSON text form. Null, objects and arrays give an empty text,
    // which for a title drops the listing.
    if (value->is_string())
        text = guideText(value->get_ref<const std::string &>());
    else if (value->is_number() || value->is_boolean())
        text = jsonTextForm(*value);
    else
        return {};
    // simplified() folds line breaks and runs of spaces into single spaces, which keeps a title on
    // one line.
    if (oneLine)
        text = text.simplified();
    else
        text = text.trimmed();
    // The cut is in UTF-16 units. A 250-unit title becomes 200 units plus the ellipsis, 201 in
    // all, or 200 when a split surrogate pair loses its high half.
    if (text.size() > maxLength) {
        text.truncate(maxLength);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        text += QChar(0x2026);
    }
    return text;
}

// Unix seconds given as a number or as text.
std::optional<qint64> secondsOf(const json &object, const char *name)
{
    const json *value = jsonMember(object, name);
    if (!value)
        return std::nullopt;
    double seconds = 0;
    if (value->is_number_integer() || value->is_number_unsigned()) {
        seconds = value->is_number_unsigned() ? double(value->get<json::number_unsigned_t>())
                                              : double(value->get<json::number_integer_t>());
    } else if (value->is_number_float()) {
        seconds = value->get<double>();
    } else if (value->is_string()) {
        const std::string &s = value->get_ref<const std::string &>();
        if (s.size() > 32)
            return std::nullopt;
        bool ok = false;
        seconds = QString::fromStdString(s).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The range is checked before the floor, so 1700000000.9 becomes 1700000000, while zero,
    // negatives, NaN and infinities are refused.
    if (!std::isfinite(seconds) || seconds < double(kMinSeconds) || seconds > double(kMaxSeconds))
        return std::nullopt;
    return qint64(std::floor(seconds));
}

// "YYYY-MM-DD HH:MM:SS" read as if it were UTC: the portal's wall clock.
std::optional<qint64> wallClockMsOf(const json &object, const char *name)
{
    const json *value = jsonMember(object, name);
    if (!value || !value->is_string() || value->get_ref<const std::string &>().size() > 40)
        return std::nullopt;
    const QString text = QString::fromStdString(value->get_ref<const std::string &>()).trimmed();
    const QDateTime wall = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!wall.isValid())
        return std::nullopt;
    // The fields are stamped as UTC, so the result is the wall clock as milliseconds, not an
    // instant; decodeGuideAnswer later shifts it by a zone or an offset.
    return QDateTime(wall.date(), wall.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

struct RawTimes {
    std::optional<qint64> startSeconds, endSeconds;
    std::optional<qint64> startWall, endWall;
};

RawTimes rawTimesOf(const json &object)
{
    RawTimes t;
    t.startSeconds = secondsOf(object, "start_timestamp");
    t.endSeconds = secondsOf(object, "stop_timestamp");
    t.startWall = wallClockMsOf(object, "start");
    t.endWall = wallClockMsOf(object, "end");
    if (!t.endWall)
        t.endWall = wallClockMsOf(object, "stop");
    return t;
}

} // namespace

QString guideText(std::string_view value)
{
    std::string_view trimmed = value;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\n' || trimmed.front() == '\r'))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.remove_suffix(1);
    if (looksLikeBase64(trimmed)) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray(trimmed.data(), qsizetype(trimmed.size())),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        const QByteArray &bytes = decoded.decoded;
        // An aborted decoding, an empty result, malformed UTF-8 or control characters all fall
        // through to the plain value.
        if (decoded && !bytes.isEmpty() && isValidUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size())))) {
            const QString text = QString::fromUtf8(bytes);
            if (isDisplayableText(text))
                return text;
        }
    }
    // Plain text; malformed UTF-8 inside it (the parser let it through) is
    // mended rather than shown as garbage.
    if (isValidUtf8(value))
        return QString::fromUtf8(value.data(), qsizetype(value.size()));
    const std::string mended = mendUtf8(value);
    return QString::fromUtf8(mended.data(), qsizetype(mended.size()));
}

NowNext nowNextAt(const GuideListings &listings, qint64 nowMs)
{
    NowNext out;
    for (const GuideListing &l : listings) {
        // Of the listings running at nowMs, the later start wins, and on a tie the later one in
        // the list. Next is the first in list order to start after nowMs. With nowMs 10 and
        // [0,20), [5,15), [12,30), now is [5,15) and next is [12,30).
        if (l.startMs <= nowMs && nowMs < l.endMs) {
            if (!out.now || l.startMs >= out.now->startMs)
                out.now = l;
        } else if (l.startMs > nowMs && !out.next) {
            out.next = l;
        }
    }
    return out;
}

namespace {

// "has_archive": 1, "1" or true; anything else is no.
bool archiveFlagOf(const json &object)
{
    const json *value = jsonMember(object, "has_archive");
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    // Only exactly 1 counts. 2 and -1 mean no, as does any string other than "1" and "true", such
    // as "True".
    if (value->is_number_integer() || value->is_number_unsigned())
        return value->is_number_unsigned() ? value->get<json::number_unsigned_t>() == 1
                                           : value->get<json::number_integer_t>() == 1;
    if (value->is_number_float())
        return value->get<double>() == 1.0;
    if (value->is_string()) {
        const std::string &s = value->get_ref<const std::string &>();
        return s == "1" || s == "true";
    }
    return false;
}

} // namespace

void resolveOverlaps(GuideListings &listings)
{
    GuideListings out;
    out.reserve(listings.size());
    for (GuideListing &l : listings) {
        // Only an exact copy of the last kept listing, titles and flags included, is skipped.
        // Equal times with different fields are handled as an overlap below.
        if (!out.isEmpty() && out.back() == l)
            continue; // sent twice
        // Clips earlier listings back to the new start and drops any left with no length. For
        // [10,40) then [10,60), the first is cut to [10,10) and removed, so the longer one
        // survives. For [0,60) then [30,90), the result is [0,30) and [30,90).
        while (!out.isEmpty() && l.startMs < out.back().endMs) {
            out.back().endMs = l.startMs;
            if (out.back().endMs > out.back().startMs)
                break;
            out.removeLast();
        }
        out.append(std::move(l));
    }
    listings = std::move(out);
}

DecodedGuide decodeGuideAnswer(const json *answer, const GuideDecodeRules &rules)
{
    DecodedGuide decoded;
    if (!answer)
        return decoded;
    // The answer is either the array itself or an object holding it under "epg_listings"; anything
    // else gives no listings and no offset.
    const json *list = answer->is_array() ? answer : jsonMember(*answer, "epg_listings");
    if (!list || !list->is_array())
        return decoded;

    struct Candidate {
        const json *object;
        RawTimes times;
    };
    std::vector<Candidate> candidates;
    // A listing that gives both its timestamp and its wall-clock time shows
    // the portal's offset from UTC at that moment.
    std::optional<qint64> sampleSeconds;
    int read = 0;
    for (const json &element : *list) {
        if (read++ >= rules.maxRead)
            break;
        if (!element.is_object())
            continue;
        Candidate c{&element, rawTimesOf(element)};
        // The first listing with both start fields inside the range sets the offset. A wall time
        // of 10:00 against a timestamp of 08:00 UTC gives 7200000, and a skew such as 7199000 also
        // rounds to 8 quarter hours, 7200000. An offset beyond 26 hours is ignored, and a later
        // listing may supply one.
        if (!decoded.learntOffsetMs && c.times.startSeconds && c.times.startWall) {
            const qint64 offset = *c.times.startWall - *c.times.startSeconds * 1000;
            // Zones are whole quarter hours from UTC, at most a day away.
            constexpr qint64 quarterHour = 15 * 60 * 1000;
            if (std::llabs(offset) <= 26LL * 3600 * 1000) {
                decoded.learntOffsetMs = std::llround(double(offset) / double(quarterHour)) * quarterHour;
                sampleSeconds = c.times.startSeconds;
            }
        }
        candidates.push_back(c);
    }

    // The named zone knows its daylight-saving changes, a learnt offset does
    // not; but a portal whose answer contradicts the zone it named is
    // believed on its answer.
    const std::optional<QTimeZone> &zone = rules.portalZone;
    // sampleSeconds is set together with learntOffsetMs, so it is present whenever it is
    // dereferenced here. offsetFromUtc returns seconds, hence the factor of 1000.
    const bool zoneHolds = zone && zone->isValid()
        && (!decoded.learntOffsetMs
            || qint64(zone->offsetFromUtc(QDateTime::fromSecsSinceEpoch(*sampleSeconds, QTimeZone::utc()))) * 1000
                == *decoded.learntOffsetMs);
    // A wall time is read in the named zone if it holds. Otherwise the learnt offset is subtracted
    // (10:00 minus 7200000 is 08:00 UTC). Failing both, it is read in the device's local zone.
    const auto fromWall = [&](qint64 wallMs) {
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(wallMs, QTimeZone::utc());
        if (zoneHolds)
            return QDateTime(utc.date(), utc.time(), *zone).toMSecsSinceEpoch();
        if (decoded.learntOffsetMs)
            return wallMs - *decoded.learntOffsetMs;
        return QDateTime(utc.date(), utc.time()).toMSecsSinceEpoch(); // local time
    };

    GuideListings &out = decoded.listings;
    for (const Candidate &c : candidates) {
        std::optional<qint64> start, end;
        // Each end uses its timestamp first and its wall time only when the timestamp is missing
        // or refused, so one listing may mix the two.
        if (c.times.startSeconds)
            start = *c.times.startSeconds * 1000;
        else if (c.times.startWall)
            start = fromWall(*c.times.startWall);
        if (c.times.endSeconds)
            end = *c.times.endSeconds * 1000;
        else if (c.times.endWall)
            end = fromWall(*c.times.endWall);
        // Listings with a missing time or no length are dropped before their texts are read.
        if (!start || !end || *end <= *start)
            continue;
        GuideListing listing;
        listing.title = textOf(*c.object, "title", kMaxGuideTitleLength, true);
        if (listing.title.isEmpty())
            continue;
        listing.description = textOf(*c.object, "description", kMaxGuideDescriptionLength, false);
        listing.startMs = *start;
        listing.endMs = *end;
        listing.hasArchive = archiveFlagOf(*c.object);
        out.append(std::move(listing));
    }
    std::stable_sort(out.begin(), out.end(), [](const GuideListing &a, const GuideListing &b) {
        return a.startMs != b.startMs ? a.startMs < b.startMs : a.endMs < b.endMs;
    });
    resolveOverlaps(out);
    // Applied after overlaps are clipped, so a listing cut to end at or before now is dropped too.
    if (rules.droppedEndingByMs) {
        const qint64 now = *rules.droppedEndingByMs;
        out.removeIf([now](const GuideListing &l) { return l.endMs <= now; });
    }
    if (out.size() > rules.maxKept)
        out.resize(rules.maxKept);
    return decoded;
}

GuideListings guideListingsFromAnswer(const json *answer, qint64 nowMs, const std::optional<QTimeZone> &portalZone)
{
    GuideDecodeRules rules;
    // maxRead and maxKept stay at the short-guide defaults of 64 and 8.
    rules.droppedEndingByMs = nowMs;
    rules.portalZone = portalZone;
    GuideListings listings = decodeGuideAnswer(answer, rules).listings;
    // The short guide has no archive flags; a stray one means nothing here.
    for (GuideListing &l : listings)
        l.hasArchive = false;
    return listings;
}

DecodedGuide fullGuideFromAnswer(const json *answer, const std::optional<QTimeZone> &portalZone)
{
    GuideDecodeRules rules;
    // droppedEndingByMs is left unset, so past listings stay.
    rules.maxRead = kMaxFullGuideListings;
    rules.maxKept = kMaxFullGuideListings;
    rules.portalZone = portalZone;
    return decodeGuideAnswer(answer, rules);
}

} // namespace orvo
