/*
 * Works out the time zone the portal's clock runs in. Login turns server_info into a small stored
 * JSON form through storedFormOf: a named IANA zone or a whole offset in seconds. zoneOfStored and
 * storedZone read that form back through the same namedZone and offsetZone checks. zone() prefers
 * the stored form, then an offset learnt from guide answers in the same session, then the
 * machine's own zone.
 */
#include "portal/session/portal_time_zone.h"

#include "core/platform/bounded_json.h"
#include "core/platform/preferences_store.h"
#include "portal/session/session_keys.h"
#include "portal/session/stored_session.h"

#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>

namespace orvo {
namespace {

using json = nlohmann::json;

constexpr qint64 kQuarterHourSeconds = 15 * 60;
// Real zones lie between UTC-12 and UTC+14.
constexpr qint64 kMaxOffsetSeconds = 14 * 3600;

// Accepts a signed or unsigned integer, a float (rounded down) or a numeric text of at most 20
// bytes; huge unsigned values, non-finite or huge floats give nothing, so later qint64 arithmetic
// stays in range. Example: 3600.7 gives 3600, " -3600 " gives -3600.
std::optional<qint64> integerOf(const json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<json::number_integer_t>();
    if (value->is_number_unsigned() && value->get<json::number_unsigned_t>() < (1ULL << 62))
        return qint64(value->get<json::number_unsigned_t>());
    if (value->is_number_float() && std::isfinite(value->get<double>()) && std::abs(value->get<double>()) < 1e15)
        return qint64(std::floor(value->get<double>()));
    if (value->is_string() && value->get_ref<const std::string &>().size() <= 20) {
        bool ok = false;
        const qint64 n = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// An IANA name of a zone this machine knows ("Europe/Madrid", "UTC").
std::optional<QTimeZone> namedZone(const json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string &name = value->get_ref<const std::string &>();
    // Only a short text that starts with a letter and holds letters, digits and _+-/ is looked up
    // by QTimeZone.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9_+\\-/]{0,63}$"));
    const QString text = QString::fromStdString(name).trimmed();
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QTimeZone zone(text.toUtf8());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

std::optional<QTimeZone> offsetZone(const json *value)
{
    const std::optional<qint64> seconds = integerOf(value);
    // 19800 (5:30) passes; 19700 (not a quarter hour) and anything beyond 14 hours either way
    // fail.
    if (!seconds || std::llabs(*seconds) > kMaxOffsetSeconds || *seconds % kQuarterHourSeconds != 0)
        return std::nullopt;
    return QTimeZone(int(*seconds));
}

} // namespace

QTimeZone PortalTimeZone::zone() const
{
    if (const std::optional<QTimeZone> stored = storedZone())
        return *stored;
    // A learnt offset counts only while sessionKey() is the one it was learnt under; after an
    // account switch it is ignored.
    if (m_learntOffsetMs && m_learntFor == sessionKey())
        return QTimeZone(int(*m_learntOffsetMs / 1000));
    return QTimeZone::systemTimeZone();
}

std::optional<QTimeZone> PortalTimeZone::storedZone() const
{
    return zoneOfStored(m_prefs.raw(QLatin1String(keys::kAuthTimeZone)));
}

void PortalTimeZone::learnOffset(qint64 offsetMs)
{
    // The same range and quarter-hour rule as offsetZone, in milliseconds; a refused value keeps
    // any earlier learnt offset.
    if (std::llabs(offsetMs) > kMaxOffsetSeconds * 1000 || offsetMs % (kQuarterHourSeconds * 1000) != 0)
        return;
    m_learntFor = sessionKey();
    m_learntOffsetMs = offsetMs;
}

QString PortalTimeZone::sessionKey() const { return stored_session::accountKey(m_prefs); }

QDate PortalTimeZone::portalDate(qint64 utcMs, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, zone).date();
}

std::optional<json> PortalTimeZone::storedFormOf(const json *serverInfo)
{
    if (!serverInfo || !serverInfo->is_object())
        return std::nullopt;
    const std::optional<QTimeZone> named = namedZone(jsonMember(*serverInfo, "timezone"));

    // The offset the portal's own clock shows: its local time against the
    // Unix time of the same moment, to the quarter hour.
    std::optional<qint64> clockOffset;
    const std::optional<qint64> timestamp = integerOf(jsonMember(*serverInfo, "timestamp_now"));
    const json *timeNow = jsonMember(*serverInfo, "time_now");
    if (timestamp && *timestamp > 0 && *timestamp < 32503680000LL && timeNow && timeNow->is_string()
        && timeNow->get_ref<const std::string &>().size() <= 40) {
        const QDateTime wall = QDateTime::fromString(QString::fromStdString(timeNow->get<std::string>()).trimmed(),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (wall.isValid()) {
            // Reading the wall time as UTC and subtracting the real Unix time gives the offset,
            // and rounding to quarters absorbs the seconds between the two readings. Example:
            // 12:00:05 against 10:00:00 UTC gives 7205 s, 8 quarters, 7200.
            const qint64 wallSeconds = QDateTime(wall.date(), wall.time(), QTimeZone::utc()).toSecsSinceEpoch();
            const qint64 quarters = std::llround(double(wallSeconds - *timestamp) / double(kQuarterHourSeconds));
            if (std::llabs(quarters * kQuarterHourSeconds) <= kMaxOffsetSeconds)
                clockOffset = quarters * kQuarterHourSeconds;
        }
    }

    if (named) {
        // A name that disagrees with the clock falls through to the bare offset.
        const bool agrees = !clockOffset
            || named->offsetFromUtc(QDateTime::fromSecsSinceEpoch(*timestamp, QTimeZone::utc())) == *clockOffset;
        if (agrees)
            return json{{"timezone", named->id().toStdString()}};
    }
    if (clockOffset)
        return json{{"utc_offset_seconds", *clockOffset}};
    return std::nullopt;
}

std::optional<QTimeZone> PortalTimeZone::zoneOfStored(const json *stored)
{
    if (!stored || !stored->is_object())
        return std::nullopt;
    // A stored object with both members uses the name; the offset counts only when the name is
    // absent or unknown here.
    if (std::optional<QTimeZone> named = namedZone(jsonMember(*stored, "timezone")))
        return named;
    return offsetZone(jsonMember(*stored, "utc_offset_seconds"));
}

} // namespace orvo
