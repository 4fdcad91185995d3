/*
 * Renders the catalogue as an M3U playlist and an XMLTV guide, and builds a fixed demo playlist
 * with its own gzip-compressed guide. Both guides take their programmes from appendProgrammes,
 * which asks GuideRules and programmeOf for each time slot in a window from two days before now to
 * one day after, and prints times in Madrid time. epgChannelIdOf gives the same id to the
 * playlist's tvg-id and to the guide's channel element, and that shared id is what ties the two
 * together.
 */
#include "playlist.h"

#include "guide.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <QUrl>
#include <zlib.h>

namespace portal {
namespace {

// Length of a day in seconds, used to build the guide window.
constexpr qint64 kDaySecs = 24 * 3600;

// toHtmlEscaped replaces &, <, > and the double quote, which covers element text and double-quoted
// attribute values.
QByteArray xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Example: Canal "Uno" becomes Canal 'Uno'. Commas and other characters are kept.
QByteArray attributeEscaped(const QString &text)
{
    // M3U attribute values cannot hold a double quote.
    QString out = text;
    out.replace(QLatin1Char('"'), QLatin1Char('\''));
    return out.toUtf8();
}

// "20261216203000 +0100" in Madrid's time, as the portal keeps it.
QByteArray xmltvTime(qint64 secs)
{
    // Falls back to UTC, printed as +0000, when the system lacks the zone data. The offset is
    // converted to minutes: 3600 s in winter gives 60, printed +0100, and 7200 s in summer gives
    // +0200.
    static const QTimeZone madrid("Europe/Madrid");
    const QDateTime t = QDateTime::fromSecsSinceEpoch(secs, madrid.isValid() ? madrid : QTimeZone::utc());
    const int offset = t.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
    return (t.toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char(' ') + zone).toLatin1();
}

// One channel's programmes in [from, to), as XMLTV elements.
void appendProgrammes(QByteArray &out, const QString &streamId, const QString &name, const QString &guideId,
                      qint64 from, qint64 to)
{
    // Channels without a guide add nothing. The loop runs from k = from/slot while k*slot < to.
    // With slot 1800, from 1000 and to 5000, it visits k = 0, 1 and 2, so the first slot can begin
    // before from.
    if (!GuideRules::hasGuide(streamId))
        return;
    const int slot = GuideRules::slotSeconds(streamId);
    for (qint64 k = from / slot; k * slot < to; ++k) {
        const Programme p = programmeOf(streamId, name, k);
        out += "  <programme start=\"" + xmltvTime(p.start) + "\" stop=\"" + xmltvTime(p.end) + "\" channel=\""
            + xmlEscaped(guideId) + "\">\n    <title lang=\"es\">" + xmlEscaped(p.title)
            + "</title>\n    <desc lang=\"es\">" + xmlEscaped(p.description) + "</desc>\n  </programme>\n";
    }
}

// Percent-encodes everything except unreserved characters, so a slash or a space in a user name
// stays inside one path segment.
QString pathSegment(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

// An epg_channel_id that is not a string, or is empty, is ignored, and the id is built from
// "canal", the text form of stream_id, and ".orvo".
QString epgChannelIdOf(const Json &stream)
{
    if (stream.contains("epg_channel_id") && stream["epg_channel_id"].is_string()
        && !stream["epg_channel_id"].get<std::string>().empty())
        return QString::fromStdString(stream["epg_channel_id"].get<std::string>());
    return QStringLiteral("canal%1.orvo").arg(Catalogue::textForm(stream.value("stream_id", Json())));
}

QByteArray m3uPlaylist(const Catalogue &catalogue, const PlaylistAccount &account, const QString &extension)
{
    // Maps category ids to names so each channel's group-title is its category name; an unknown
    // category gives an empty group.
    QHash<QString, QString> categoryNames;
    if (catalogue.categoriesJson().is_array()) {
        for (const Json &c : catalogue.categoriesJson()) {
            if (c.is_object() && c.contains("category_id"))
                categoryNames.insert(Catalogue::textForm(c["category_id"]), Catalogue::textForm(c.value("category_name", Json())));
        }
    }
    // The guide address carries the credentials as query values, and the live prefix carries them
    // as path segments; both are percent-encoded.
    const QString guide = QStringLiteral("%1/xmltv.php?username=%2&password=%3")
                              .arg(account.baseUrl, QString::fromLatin1(QUrl::toPercentEncoding(account.user)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(account.password)));
    const QString live = QStringLiteral("%1/live/%2/%3/").arg(account.baseUrl, pathSegment(account.user), pathSegment(account.password));
    // The header names the guide under both url-tvg and x-tvg-url. Without a stream array, the
    // playlist is this header alone.
    QByteArray out = "#EXTM3U url-tvg=\"" + guide.toUtf8() + "\" x-tvg-url=\"" + guide.toUtf8() + "\"\n";
    if (!catalogue.streamsJson().is_array())
        return out;
    // Reserves about 220 bytes per channel so the buffer does not grow step by step.
    out.reserve(qsizetype(catalogue.streamsJson().size()) * 220);
    for (const Json &s : catalogue.streamsJson()) {
        if (!s.is_object() || !s.contains("stream_id"))
            continue;
        const QString id = Catalogue::textForm(s["stream_id"]);
        const QString name = Catalogue::textForm(s.value("name", Json()));
        const QString logo = Catalogue::textForm(s.value("stream_icon", Json()));
        const QString group = categoryNames.value(Catalogue::textForm(s.value("category_id", Json())));
        // Attribute values lose their double quotes; the display name after the comma is written
        // unchanged.
        out += "#EXTINF:-1 tvg-id=\"" + attributeEscaped(epgChannelIdOf(s)) + "\" tvg-name=\"" + attributeEscaped(name)
            + "\" tvg-logo=\"" + attributeEscaped(logo) + "\" group-title=\"" + attributeEscaped(group) + "\","
            + name.toUtf8() + '\n';
        // User u, password p, id 7 and extension ts give BASE/live/u/p/7.ts.
        out += (live + pathSegment(id) + QLatin1Char('.') + extension).toUtf8() + '\n';
    }
    return out;
}

// Channel elements are collected apart from programme elements and all are written first, as the
// XMLTV layout expects. The window is [now minus 2 days, now plus 1 day).
QByteArray xmltvGuide(const Catalogue &catalogue, qint64 nowSecs)
{
    QByteArray channels, programmes;
    const qint64 from = nowSecs - 2 * kDaySecs;
    const qint64 to = nowSecs + kDaySecs;
    if (catalogue.streamsJson().is_array()) {
        int listed = 0;
        for (const Json &s : catalogue.streamsJson()) {
            if (!s.is_object() || !s.contains("stream_id"))
                continue;
            // Only usable streams are counted, so the 201st of them ends the loop.
            if (++listed > kMaxGuideChannels)
                break;
            const QString id = Catalogue::textForm(s["stream_id"]);
            const QString name = Catalogue::textForm(s.value("name", Json()));
            const QString guideId = epgChannelIdOf(s);
            channels += "  <channel id=\"" + xmlEscaped(guideId) + "\">\n    <display-name>" + xmlEscaped(name)
                + "</display-name>\n  </channel>\n";
            appendProgrammes(programmes, id, name, guideId, from, to);
        }
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
           "<tv generator-info-name=\"orvo_fake_portal\">\n"
        + channels + programmes + "</tv>\n";
}

QByteArray quirksPlaylist(const PlaylistAccount &account)
{
    const QByteArray base = account.baseUrl.toUtf8();
    const QByteArray user = QUrl::toPercentEncoding(account.user);
    const QByteArray password = QUrl::toPercentEncoding(account.password);
    const QByteArray live = base + "/live/" + user + '/' + password + '/';
    QByteArray out;
    // Every line ends in CRLF. The guide is named relatively, so a client resolves it beside the
    // playlist.
    out += "\xEF\xBB\xBF#EXTM3U url-tvg=\"guide.xml.gz\"\r\n";
    out += "\r\n";
    out += "# Lista de demostración: las rarezas de las listas reales\r\n";
    // Headers of its own, in VLC's form; a name with a comma.
    out += "#EXTINF:-1 tvg-id=\"uno.demo\" tvg-name=\"Uno\" tvg-logo=\"" + base
        + "/logos/1.png\" group-title=\"Noticias\",Uno, edición de noche\r\n";
    out += "#EXTVLCOPT:http-user-agent=OrvoDemo/1.0\r\n";
    out += "#EXTVLCOPT:http-referrer=http://orvo.example/demo\r\n";
    out += live + "1.ts\r\n";
    // Bare attributes, a channel number, a relative address.
    out += "#EXTINF:-1 tvg-id=dos.demo tvg-name=Dos group-title=Deportes tvg-chno=2,Dos\r\n";
    // Resolved against /playlists/quirks.m3u, this gives /live/USER/PASS/2.ts on the same host.
    out += "../live/" + user + '/' + password + "/2.ts\r\n";
    // A comma inside a quoted value; the group from #EXTGRP.
    out += "#EXTINF:-1 tvg-id=\"tres.demo\" tvg-name=\"Tres, el canal\",Tres, el canal\r\n";
    out += "#EXTGRP:Cine\r\n";
    out += live + "3.ts\r\n";
    // Catch-up, and headers in Kodi's form.
    out += "#EXTINF:-1 tvg-id=\"cuatro.demo\" group-title=\"Cine\" catchup=\"append\" catchup-days=\"2\" "
           "catchup-source=\"?utc={utc}&lutc={lutc}\",Cuatro\r\n";
    out += "#KODIPROP:inputstream.adaptive.stream_headers=User-Agent=OrvoKodi%2F2.0&Referer=http%3A%2F%2Forvo.example%2Fkodi\r\n";
    out += live + "4.ts\r\n";
    // A Latin-1 byte in the name, no group, a guide found by its name, the
    // User-Agent after a "|".
    out += "#EXTINF:-1 tvg-name=\"Cinco\",Canal Espa\xF1" "a\r\n";
    // Everything after the | is header text, not part of the address.
    out += live + "5.ts|User-Agent=OrvoPipe/3.0\r\n";
    // The first channel's name again.
    out += "#EXTINF:-1 group-title=\"Noticias\",Uno, edición de noche\r\n";
    // A sixth stream with no tvg-id and no guide entry of its own.
    out += live + "6.ts\r\n";
    return out;
}

// Guide ids match the playlist's tvg-ids except for Cinco, whose playlist entry has no tvg-id, so
// its guide is matched by name; stream 6 has no guide at all. Names and ids are fixed text and are
// written without escaping.
QByteArray quirksGuide(qint64 nowSecs)
{
    struct Entry {
        const char *streamId, *guideId, *name;
    };
    static const Entry kEntries[] = {
        {"1", "uno.demo", "Uno"}, {"2", "dos.demo", "Dos"}, {"3", "tres.demo", "Tres"},
        {"4", "cuatro.demo", "Cuatro"}, {"5", "cinco", "Cinco"},
    };
    QByteArray channels, programmes;
    for (const Entry &e : kEntries) {
        const QString name = QString::fromLatin1(e.name);
        channels += QByteArray("  <channel id=\"") + e.guideId + "\">\n    <display-name>" + e.name
            + "</display-name>\n  </channel>\n";
        appendProgrammes(programmes, QString::fromLatin1(e.streamId), name, QString::fromLatin1(e.guideId),
                         nowSecs - 2 * kDaySecs, nowSecs + kDaySecs);
    }
    return gzipped("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n" + channels + programmes + "</tv>\n");
}

// deflateBound gives an upper bound for the whole output, so a single deflate call with Z_FINISH
// completes, and total_out trims the buffer. A failed init returns an empty array.
QByteArray gzipped(const QByteArray &data)
{
    z_stream z{};
    // windowBits 15 + 16: a gzip wrapper rather than zlib's own.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&z, uLong(data.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace portal
