#pragma once
// The portal's generated programme guide: for every channel, programmes of a
// few minutes one after the other, with titles and descriptions in Base64 as
// real portals send them. The short guide (from the programme on now) and the
// full listing (2 days back, 1 day ahead) are cut from the same series.
// Some channels differ on purpose (see README.md): channel 2 has no guide,
// channel 4 sends plain titles (and its flags as texts), channel 5 sends its
// listings unsorted.
#include <QByteArray>
#include <QString>
#include <QTimeZone>

namespace portal {

struct Channel;

struct GuideRules
{
    static constexpr int kDefaultLimit = 4;
    static constexpr int kMaxLimit = 500;
    static constexpr qint64 kListingDaysBack = 2;
    static constexpr qint64 kListingDaysAhead = 1;
    static bool hasGuide(const QString &streamId) { return streamId != QLatin1String("2"); }
    static bool plainTitles(const QString &streamId) { return streamId == QLatin1String("4"); }
    static bool unsorted(const QString &streamId) { return streamId == QLatin1String("5"); }
    // Length of the channel's programmes in seconds: 3 to 6 minutes.
    static int slotSeconds(const QString &streamId);
};

// The zone the portal keeps its clock in (server_info.timezone), and a time
// as its wall clock shows it ("YYYY-MM-DD HH:MM:SS").
QTimeZone portalZone();
QString portalWallClock(qint64 secs);

// Programme number `k` of a channel (k counts the channel's slots since the
// epoch): what get_short_epg, get_simple_data_table and xmltv.php say of it.
struct Programme
{
    qint64 start = 0; // Unix seconds
    qint64 end = 0;
    QString title;
    QString description;
};
Programme programmeOf(const QString &streamId, const QString &channelName, qint64 k);
// The programme of the channel on at `secs`.
Programme programmeAt(const QString &streamId, const QString &channelName, qint64 secs);

// The answer to get_short_epg for a channel of the catalogue: `limit`
// listings from the one on at `nowSecs` on.
QByteArray shortEpgAnswer(const QString &streamId, const QString &channelName, int limit, qint64 nowSecs);

// The answer to get_simple_data_table: every programme from 2 days before
// `nowSecs` to 1 day after it, with now_playing and has_archive (set for
// programmes that ended within the channel's archive days).
QByteArray fullListingAnswer(const Channel &channel, qint64 nowSecs);

} // namespace portal
