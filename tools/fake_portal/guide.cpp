/*
 * Builds the generated guide. slotSeconds fixes a channel's programme length, programmeOf derives
 * programme k from that length and the channel's number, and shortEpgAnswer lists consecutive
 * programmes from the one on now as get_short_epg JSON.
 */
#include "guide.h"

#include "catalogue.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

namespace portal {
namespace {

const char *const kTitles[] = {
    "Noticias de la mañana", "El tiempo", "Deportes al día", "Cine de tarde: El último tren",
    "Documental: Océanos", "Concierto en directo", "Magazine", "Serie: Capítulo 12",
    "Concurso: La gran pregunta", "Dibujos animados", "Telediario", "Cocina fácil",
};
constexpr int kTitleCount = int(sizeof(kTitles) / sizeof(kTitles[0]));

// The portal says it keeps Madrid's time (server_info.timezone).
QString wallClock(qint64 secs)
{
    // Without Madrid in the time-zone database, the times fall back to UTC.
    static const QTimeZone madrid("Europe/Madrid");
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secs, madrid.isValid() ? madrid : QTimeZone::utc());
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::string text(const QString &value, bool base64)
{
    const QByteArray utf8 = value.toUtf8();
    return (base64 ? utf8.toBase64() : utf8).toStdString();
}

} // namespace

int GuideRules::slotSeconds(const QString &streamId)
{
    bool ok = false;
    const qint64 n = streamId.toLongLong(&ok);
    // Numeric ids use n mod 4: id 7 gives 60 × (3 + 3) = 360 seconds; other ids use their hash
    // instead.
    return 60 * (3 + int((ok ? n : qHash(streamId)) % 4));
}

Programme programmeOf(const QString &streamId, const QString &channelName, qint64 k)
{
    const int slot = GuideRules::slotSeconds(streamId);
    bool ok = false;
    const qint64 n = streamId.toLongLong(&ok);
    Programme p;
    p.start = k * slot;
    p.end = p.start + slot;
    // Offsetting by the channel number shifts neighbouring channels' schedules: for id 7 and k =
    // 100 the title index is 107 mod 12 = 11. Non-numeric ids use offset 0.
    p.title = QString::fromUtf8(kTitles[(k + (ok ? n : 0)) % kTitleCount]);
    p.description = QStringLiteral("%1 en %2.").arg(p.title, channelName);
    return p;
}

QByteArray shortEpgAnswer(const QString &streamId, const QString &channelName, int limit, qint64 nowSecs)
{
    Json listings = Json::array();
    if (GuideRules::hasGuide(streamId)) {
        const int slot = GuideRules::slotSeconds(streamId);
        const bool base64 = !GuideRules::plainTitles(streamId);
        bool ok = false;
        const qint64 n = streamId.toLongLong(&ok);
        // first is the slot holding nowSecs: with a 360-second slot and nowSecs 36100, first is
        // 100, starting at 36000. After the clamp, a limit of 0 or less still yields one listing.
        const qint64 first = nowSecs / slot;
        limit = std::clamp(limit, 1, GuideRules::kMaxLimit);
        for (qint64 k = first; k < first + limit; ++k) {
            const Programme p = programmeOf(streamId, channelName, k);
            Json l;
            l["id"] = std::to_string(k);
            l["epg_id"] = std::to_string(ok ? n : 0);
            l["title"] = text(p.title, base64);
            l["lang"] = "es";
            l["start"] = wallClock(p.start).toStdString();
            l["end"] = wallClock(p.end).toStdString();
            l["description"] = text(p.description, base64);
            l["channel_id"] = streamId.toStdString();
            l["start_timestamp"] = std::to_string(p.start);
            l["stop_timestamp"] = std::to_string(p.end);
            listings.push_back(std::move(l));
        }
        if (GuideRules::unsorted(streamId))
            std::reverse(listings.begin(), listings.end());
    }
    // A channel without a guide still gets an answer, with an empty epg_listings array.
    Json answer;
    answer["epg_listings"] = std::move(listings);
    // The replace handler swaps invalid UTF-8 for U+FFFD instead of throwing.
    const std::string s = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace portal
