#pragma once
// Where a programme that has aired is played from the channel's archive:
// <server>/timeshift/<user>/<password>/<minutes>/<YYYY-MM-DD:HH-MM>/<streamId>.ts
// with the start in the portal's zone and the credentials encoded as in live
// addresses, and the form some portals answer instead,
// <server>/streaming/timeshift.php?username=&password=&stream=&start=&duration=
// (every value query-encoded), tried once when the first answers 404.
#include <QString>
#include <QTimeZone>

namespace orvo {

class PortalTimeZone;
class PreferencesStore;
class SecretProtection;

struct CatchUpAddress {
    QString url;
    QString fallbackUrl;
    qint64 startMs = 0; // where the stream begins: the programme's start, down to the minute
    int minutes = 0;    // how long it runs, from startMs to the programme's end rounded up
    bool isEmpty() const { return url.isEmpty(); }
};

class CatchUpUrlBuilder
{
public:
    CatchUpUrlBuilder(PreferencesStore &prefs, SecretProtection &secrets, PortalTimeZone &zone)
        : m_prefs(prefs), m_secrets(secrets), m_zone(zone)
    {
    }

    // The addresses of the programme [startMs, endMs) (UTC milliseconds) of
    // the channel, for the stored session; empty without a stored server
    // address or when the programme has no length.
    CatchUpAddress build(const QString &streamId, qint64 startMs, qint64 endMs) const;

    // The same for a session given in full (`base` without a trailing "/").
    static CatchUpAddress buildFor(const QString &base, const QString &username, const QString &password,
                                   const QString &streamId, qint64 startMs, qint64 endMs, const QTimeZone &zone);
    // "YYYY-MM-DD:HH-MM": the minute `utcMs` falls in, on the portal's clock.
    static QString startText(qint64 utcMs, const QTimeZone &zone);

    // Whether a programme can be played from the archive at `nowMs`: the
    // channel keeps one (tv_archive 1) for `archiveDays` days, the programme
    // has ended, and it began within those days.
    static bool isPlayable(bool channelHasArchive, int archiveDays, qint64 startMs, qint64 endMs, qint64 nowMs);

private:
    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
    PortalTimeZone &m_zone;
};

} // namespace orvo
