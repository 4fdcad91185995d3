#pragma once
// The portal's generated programme guide: for every channel, programmes of a
// few minutes one after the other around the current time, with titles and
// descriptions in Base64 as real portals send them. Some channels differ on
// purpose (see README.md): channel 2 has no guide, channel 4 sends plain
// titles, channel 5 sends its listings unsorted.
#include <QByteArray>
#include <QString>

namespace portal {

struct GuideRules
{
    static constexpr int kDefaultLimit = 4;
    static constexpr int kMaxLimit = 20;
    static bool hasGuide(const QString &streamId) { return streamId != QLatin1String("2"); }
    static bool plainTitles(const QString &streamId) { return streamId == QLatin1String("4"); }
    static bool unsorted(const QString &streamId) { return streamId == QLatin1String("5"); }
    // Length of the channel's programmes in seconds: 3 to 6 minutes.
    static int slotSeconds(const QString &streamId);
};

// Programme number `k` of a channel (k counts the channel's slots since the
// epoch): what get_short_epg and xmltv.php say of it.
struct Programme
{
    qint64 start = 0; // Unix seconds
    qint64 end = 0;
    QString title;
    QString description;
};
Programme programmeOf(const QString &streamId, const QString &channelName, qint64 k);

// The answer to get_short_epg for a channel of the catalogue: `limit`
// listings from the one on at `nowSecs` on.
QByteArray shortEpgAnswer(const QString &streamId, const QString &channelName, int limit, qint64 nowSecs);

} // namespace portal
