/*
 * Builds the two archive addresses of a programme that has aired and decides whether the archive
 * can still serve it. buildFor() does the work and is pure: it aligns the start to the portal's
 * minute, counts whole minutes to the programme's end, and formats both URL forms from the same
 * start text and minute count. build() is the instance entry, reading the server, username and
 * password from the stored session and the zone from the portal's time zone on each call.
 */
#include "portal/stream/catch_up_url_builder.h"

#include "portal/session/portal_time_zone.h"
#include "portal/session/stored_session.h"
#include "portal/stream/live_url_builder.h"

#include <QDateTime>
#include <QUrl>

namespace orvo {
namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 3600 * 1000;

// Every byte outside the unreserved set is encoded, as in the API's calls;
// `keep` may name more (":" of the start, as portals write it).
QString queryValue(const QString &value, const QByteArray &keep = {})
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, keep));
}

} // namespace

QString CatchUpUrlBuilder::startText(qint64 utcMs, const QTimeZone &zone)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs, zone).toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
}

CatchUpAddress CatchUpUrlBuilder::buildFor(const QString &base, const QString &username, const QString &password,
                                           const QString &streamId, qint64 startMs, qint64 endMs,
                                           const QTimeZone &zone)
{
    CatchUpAddress address;
    if (base.isEmpty() || endMs <= startMs)
        return address;
    // The address names whole minutes: the stream starts at the beginning of
    // the programme's first minute and lasts to the end of its last one.
    const qint64 offsetMs = qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(startMs, QTimeZone::utc()))) * 1000;
    const qint64 wallMs = startMs + offsetMs;
    // Floors the start to its minute on the zone's clock; the double modulo keeps the remainder in
    // [0, 60000) for instants before the epoch (wallMs -30000 gives 30000, so startMs moves back
    // to -60000). With startMs 90000 and offset 0 the stream starts at 60000.
    address.startMs = startMs - (((wallMs % kMinuteMs) + kMinuteMs) % kMinuteMs);
    // A ceiling division, so a programme that ends mid-minute gets that whole minute: from 60000
    // to 1860001 ms is 1800001 ms, which gives 31 minutes.
    address.minutes = int((endMs - address.startMs + kMinuteMs - 1) / kMinuteMs);
    const QString start = startText(address.startMs, zone);
    const QString minutes = QString::number(address.minutes);
    address.url = base + QStringLiteral("/timeshift/") + LiveUrlBuilder::pathSegment(username) + QLatin1Char('/')
        + LiveUrlBuilder::pathSegment(password) + QLatin1Char('/') + minutes + QLatin1Char('/') + start + QLatin1Char('/')
        + LiveUrlBuilder::pathSegment(streamId) + QStringLiteral(".ts");
    // The query form takes the same start text and minute count as the path form. Only the start
    // keeps its ":" unencoded.
    address.fallbackUrl = base + QStringLiteral("/streaming/timeshift.php?username=") + queryValue(username)
        + QStringLiteral("&password=") + queryValue(password) + QStringLiteral("&stream=") + queryValue(streamId)
        + QStringLiteral("&start=") + queryValue(start, QByteArrayLiteral(":")) + QStringLiteral("&duration=") + minutes;
    return address;
}

CatchUpAddress CatchUpUrlBuilder::build(const QString &streamId, qint64 startMs, qint64 endMs) const
{
    // Checked here as well, so the username and password are not read when there is no server to
    // send them to.
    const QString base = stored_session::baseUrl(m_prefs);
    if (base.isEmpty())
        return {};
    return buildFor(base, stored_session::username(m_prefs), stored_session::password(m_prefs, m_secrets), streamId,
                    startMs, endMs, m_zone.zone());
}

bool CatchUpUrlBuilder::isPlayable(bool channelHasArchive, int archiveDays, qint64 startMs, qint64 endMs, qint64 nowMs)
{
    // Example with archiveDays 3: the programme must have ended by nowMs and started no earlier
    // than nowMs - 259200000. A channel without an archive or with zero days is never playable.
    return channelHasArchive && archiveDays > 0 && startMs < endMs && endMs <= nowMs
        && startMs >= nowMs - qint64(archiveDays) * kDayMs;
}

} // namespace orvo
