#include "guide.h"

#include "catalogue.h"

#include <QDateTime>
#include <algorithm>

namespace portal {
namespace {

const char *const kTitles[] = {
    "Noticias de la mañana", "El tiempo", "Deportes al día", "Cine de tarde: El último tren",
    "Documental: Océanos", "Concierto en directo", "Magazine", "Serie: Capítulo 12",
    "Concurso: La gran pregunta", "Dibujos animados", "Telediario", "Cocina fácil",
};
constexpr int kTitleCount = int(sizeof(kTitles) / sizeof(kTitles[0]));

std::string text(const QString &value, bool base64)
{
    const QByteArray utf8 = value.toUtf8();
    return (base64 ? utf8.toBase64() : utf8).toStdString();
}

qint64 numberOf(const QString &streamId, bool *ok)
{
    return streamId.toLongLong(ok);
}

QString titleOf(const QString &streamId, qint64 slotIndex)
{
    bool ok = false;
    const qint64 n = numberOf(streamId, &ok);
    return QString::fromUtf8(kTitles[(slotIndex + (ok ? n : 0)) % kTitleCount]);
}

// Listing number `k` of the channel (the k-th slot since the epoch), with
// the fields both guide actions send.
Json listing(const QString &streamId, const QString &channelName, qint64 k)
{
    const bool base64 = !GuideRules::plainTitles(streamId);
    bool ok = false;
    const qint64 n = numberOf(streamId, &ok);
    const Programme p = programmeOf(streamId, channelName, k);
    Json l;
    l["id"] = std::to_string(k);
    l["epg_id"] = std::to_string(ok ? n : 0);
    l["title"] = text(p.title, base64);
    l["lang"] = "es";
    l["start"] = portalWallClock(p.start).toStdString();
    l["end"] = portalWallClock(p.end).toStdString();
    l["description"] = text(p.description, base64);
    l["channel_id"] = streamId.toStdString();
    l["start_timestamp"] = std::to_string(p.start);
    l["stop_timestamp"] = std::to_string(p.end);
    return l;
}

QByteArray answerWith(Json listings)
{
    Json answer;
    answer["epg_listings"] = std::move(listings);
    const std::string s = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

int GuideRules::slotSeconds(const QString &streamId)
{
    bool ok = false;
    const qint64 n = streamId.toLongLong(&ok);
    return 60 * (3 + int((ok ? n : qHash(streamId)) % 4));
}

QTimeZone portalZone()
{
    static const QTimeZone madrid("Europe/Madrid");
    return madrid.isValid() ? madrid : QTimeZone::utc();
}

QString portalWallClock(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, portalZone()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Programme programmeOf(const QString &streamId, const QString &channelName, qint64 k)
{
    const int slot = GuideRules::slotSeconds(streamId);
    Programme p;
    p.start = k * slot;
    p.end = p.start + slot;
    p.title = titleOf(streamId, k);
    p.description = QStringLiteral("%1 en %2.").arg(p.title, channelName);
    return p;
}

Programme programmeAt(const QString &streamId, const QString &channelName, qint64 secs)
{
    return programmeOf(streamId, channelName, secs / GuideRules::slotSeconds(streamId));
}

QByteArray shortEpgAnswer(const QString &streamId, const QString &channelName, int limit, qint64 nowSecs)
{
    Json listings = Json::array();
    if (GuideRules::hasGuide(streamId)) {
        const qint64 first = nowSecs / GuideRules::slotSeconds(streamId);
        limit = std::clamp(limit, 1, GuideRules::kMaxLimit);
        for (qint64 k = first; k < first + limit; ++k)
            listings.push_back(listing(streamId, channelName, k));
        if (GuideRules::unsorted(streamId))
            std::reverse(listings.begin(), listings.end());
    }
    return answerWith(std::move(listings));
}

QByteArray fullListingAnswer(const Channel &channel, qint64 nowSecs)
{
    Json listings = Json::array();
    const QString &id = channel.id;
    if (GuideRules::hasGuide(id)) {
        const int slot = GuideRules::slotSeconds(id);
        const qint64 day = 24 * 3600;
        const qint64 first = (nowSecs - GuideRules::kListingDaysBack * day) / slot;
        const qint64 last = (nowSecs + GuideRules::kListingDaysAhead * day) / slot;
        const qint64 archiveFrom = nowSecs - channel.archiveDays * day;
        const bool asText = GuideRules::plainTitles(id);
        for (qint64 k = first; k <= last; ++k) {
            Json l = listing(id, channel.name, k);
            const qint64 start = k * slot;
            const bool playing = start <= nowSecs && nowSecs < start + slot;
            const bool archived = channel.archiveDays > 0 && start + slot <= nowSecs && start >= archiveFrom;
            l["now_playing"] = asText ? Json(playing ? "1" : "0") : Json(playing ? 1 : 0);
            l["has_archive"] = asText ? Json(archived ? "1" : "0") : Json(archived ? 1 : 0);
            listings.push_back(std::move(l));
        }
        if (GuideRules::unsorted(id))
            std::reverse(listings.begin(), listings.end());
    }
    return answerWith(std::move(listings));
}

} // namespace portal
