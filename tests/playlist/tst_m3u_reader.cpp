// The M3U reader: the attribute rules of one entry (a table), the rules of
// the file around the entries (a table), and a fixture with every quirk.
#include "playlist/catalogue/m3u_reader.h"
#include "support/test_support.h"

#include <QtTest>

using namespace orvo;

namespace {

const QUrl kBase(QStringLiteral("http://listas.example/tv/lista.m3u"));

struct Found {
    LiveStream stream;
    QString category;
};

// The channels category by category, with their categories.
QList<Found> channelsOf(const Playlist &p)
{
    QList<Found> out;
    for (qsizetype c = 0; c < p.categories.size(); ++c) {
        for (const LiveStream &s : p.channels[c])
            out.append({s, p.categories[c].categoryName});
    }
    return out;
}

QString header(const LiveStream &s, const QString &name)
{
    return s.options ? s.options->headers.value(name) : QString();
}

} // namespace

class TstM3uReader : public QObject
{
    Q_OBJECT

private slots:
    // One entry: its #EXTINF line (and the directives around it) and its address.
    void entryRules_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("tvgId");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("url");

        const QString none = ungroupedCategoryName();
        const QString url = QStringLiteral("http://tv.example/1.ts");
        QTest::newRow("quoted") << QByteArray("#EXTINF:-1 tvg-id=\"a.es\" tvg-logo=\"http://l/a.png\" group-title=\"News\",Canal A\nhttp://tv.example/1.ts")
                                << "Canal A" << "News" << "a.es" << "http://l/a.png" << url;
        QTest::newRow("bare values") << QByteArray("#EXTINF:-1 tvg-id=a.es tvg-logo=http://l/a.png group-title=News,Canal A\nhttp://tv.example/1.ts")
                                     << "Canal A" << "News" << "a.es" << "http://l/a.png" << url;
        QTest::newRow("single quotes") << QByteArray("#EXTINF:-1 tvg-id='a.es' group-title='News',Canal A\nhttp://tv.example/1.ts")
                                       << "Canal A" << "News" << "a.es" << "" << url;
        QTest::newRow("comma inside quotes") << QByteArray("#EXTINF:-1 tvg-name=\"A, B\" group-title=\"X, Y\",Canal\nhttp://tv.example/1.ts")
                                             << "Canal" << "X, Y" << "" << "" << url;
        QTest::newRow("name with commas") << QByteArray("#EXTINF:-1 group-title=\"N\",Noticias, 24h, Madrid\nhttp://tv.example/1.ts")
                                          << "Noticias, 24h, Madrid" << "N" << "" << "" << url;
        QTest::newRow("attributes between commas") << QByteArray("#EXTINF:-1 tvg-id=\"a\", group-title=\"N\",Canal\nhttp://tv.example/1.ts")
                                                   << "Canal" << "N" << "a" << "" << url;
        QTest::newRow("no attributes") << QByteArray("#EXTINF:-1,Canal\nhttp://tv.example/1.ts")
                                       << "Canal" << none << "" << "" << url;
        QTest::newRow("duration 0 and a blank") << QByteArray("#EXTINF:0 ,Canal\nhttp://tv.example/1.ts")
                                                << "Canal" << none << "" << "" << url;
        QTest::newRow("name like an attribute") << QByteArray("#EXTINF:-1,a=b\nhttp://tv.example/1.ts")
                                                << "a=b" << none << "" << "" << url;
        QTest::newRow("no name: tvg-name") << QByteArray("#EXTINF:-1 tvg-name=\"Por nombre\"\nhttp://tv.example/1.ts")
                                           << "Por nombre" << none << "" << "" << url;
        QTest::newRow("no name: the address") << QByteArray("#EXTINF:-1\nhttp://tv.example/x/canal7.ts?tok=1")
                                              << "canal7.ts" << none << "" << "" << "http://tv.example/x/canal7.ts?tok=1";
        QTest::newRow("unterminated quote") << QByteArray("#EXTINF:-1 tvg-id=\"a\" tvg-name=\"Roto,Canal\nhttp://tv.example/1.ts")
                                            << "Canal" << none << "a" << "" << url;
        QTest::newRow("keys in capitals") << QByteArray("#EXTINF:-1 TVG-ID=\"a\" Group-Title=\"N\",Canal\nhttp://tv.example/1.ts")
                                          << "Canal" << "N" << "a" << "" << url;
        QTest::newRow("group-title before #EXTGRP") << QByteArray("#EXTINF:-1 group-title=\"A\",C\n#EXTGRP:B\nhttp://tv.example/1.ts")
                                                    << "C" << "A" << "" << "" << url;
        QTest::newRow("#EXTGRP after #EXTINF") << QByteArray("#EXTINF:-1,C\n#EXTGRP: B \nhttp://tv.example/1.ts")
                                               << "C" << "B" << "" << "" << url;
        QTest::newRow("#EXTGRP before #EXTINF") << QByteArray("#EXTGRP:B\n#EXTINF:-1,C\nhttp://tv.example/1.ts")
                                                << "C" << "B" << "" << "" << url;
        QTest::newRow("empty group") << QByteArray("#EXTINF:-1 group-title=\"\",C\nhttp://tv.example/1.ts")
                                     << "C" << none << "" << "" << url;
        QTest::newRow("relative address and logo") << QByteArray("#EXTINF:-1 tvg-logo=\"../logos/c.png\",C\ncanales/c.m3u8")
                                                   << "C" << none << "" << "http://listas.example/logos/c.png"
                                                   << "http://listas.example/tv/canales/c.m3u8";
        QTest::newRow("root-relative address") << QByteArray("#EXTINF:-1,C\n/live/c.ts")
                                               << "C" << none << "" << "" << "http://listas.example/live/c.ts";
        QTest::newRow("other schemes stay") << QByteArray("#EXTINF:-1,C\nrtp://@239.0.0.1:5000")
                                            << "C" << none << "" << "" << "rtp://@239.0.0.1:5000";
        QTest::newRow("blanks around lines") << QByteArray("  #EXTINF:-1 group-title=\"G\" , C  \n\t http://tv.example/1.ts \t")
                                             << "C" << "G" << "" << "" << url;
    }
    void entryRules()
    {
        QFETCH(QByteArray, entry);
        const Playlist p = readM3u("#EXTM3U\n" + entry, kBase);
        QVERIFY(p.isPlaylist);
        const QList<Found> found = channelsOf(p);
        QCOMPARE(found.size(), 1);
        const LiveStream &s = found[0].stream;
        QTEST(s.name, "name");
        QTEST(found[0].category, "group");
        QCOMPARE(s.categoryId, found[0].category);
        QTEST(s.epgChannelId, "tvgId");
        QTEST(s.streamIcon.value_or(QString()), "logo");
        QTEST(s.streamUrl, "url");
        QCOMPARE(p.categories.size(), 1);
        QCOMPARE(p.categories[0].categoryId, p.categories[0].categoryName);
    }

    // The request headers an entry gives its channel, in each form.
    void headers_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("userAgent");
        QTest::addColumn<QString>("referer");
        QTest::addColumn<QString>("url");
        const QString url = QStringLiteral("http://tv.example/1.ts");
        QTest::newRow("#EXTVLCOPT") << QByteArray("#EXTINF:-1,C\n#EXTVLCOPT:http-user-agent=Agente/1.0 (X11)\n#EXTVLCOPT:http-referrer=http://r.example/\nhttp://tv.example/1.ts")
                                    << "Agente/1.0 (X11)" << "http://r.example/" << url;
        QTest::newRow("http-referer spelling, before #EXTINF") << QByteArray("#EXTVLCOPT:http-referer=http://r.example/\n#EXTINF:-1,C\nhttp://tv.example/1.ts")
                                                               << "" << "http://r.example/" << url;
        QTest::newRow("#KODIPROP keys") << QByteArray("#EXTINF:-1,C\n#KODIPROP:http-user-agent=Kodi/1\nhttp://tv.example/1.ts")
                                        << "Kodi/1" << "" << url;
        QTest::newRow("#KODIPROP stream_headers") << QByteArray("#EXTINF:-1,C\n#KODIPROP:inputstream.adaptive.stream_headers=user-agent=K%2F2&Referer=http%3A%2F%2Fk%2F\nhttp://tv.example/1.ts")
                                                  << "K/2" << "http://k/" << url;
        QTest::newRow("after a bar") << QByteArray("#EXTINF:-1,C\nhttp://tv.example/1.ts|User-Agent=Pipe%2F3&Referer=http://p/")
                                     << "Pipe/3" << "http://p/" << url;
        QTest::newRow("no line breaks into a header") << QByteArray("#EXTINF:-1,C\nhttp://tv.example/1.ts|User-Agent=A%0D%0AX-Evil: 1")
                                                      << "AX-Evil: 1" << "" << url;
        QTest::newRow("other options ignored") << QByteArray("#EXTINF:-1,C\n#EXTVLCOPT:network-caching=1000\nhttp://tv.example/1.ts")
                                               << "" << "" << url;
        QTest::newRow("one entry's headers stay with it") << QByteArray("#EXTVLCOPT:http-user-agent=Otro\nhttp://tv.example/0.ts\n#EXTINF:-1,C\nhttp://tv.example/1.ts")
                                                          << "" << "" << url;
    }
    void headers()
    {
        QFETCH(QByteArray, entry);
        const Playlist p = readM3u("#EXTM3U\n" + entry, kBase);
        const QList<Found> found = channelsOf(p);
        QVERIFY(!found.isEmpty());
        const LiveStream &s = found.last().stream;
        QTEST(header(s, QStringLiteral("User-Agent")), "userAgent");
        QTEST(header(s, QStringLiteral("Referer")), "referer");
        QTEST(s.streamUrl, "url");
    }

    // Number, guide id and catch-up attributes; header defaults.
    void catalogueFields()
    {
        const Playlist p = readM3u("#EXTM3U catchup=\"shift\" catchup-days=\"3\"\n"
                                   "#EXTINF:-1 tvg-chno=\"12\" tvg-id=\"doce.es\",Doce\nhttp://tv.example/12.ts\n"
                                   "#EXTINF:-1 tvg-chno=\"x\" catchup=\"append\" catchup-source=\"?utc={utc}\" catchup-days=\"7\",Siete\nhttp://tv.example/7.ts\n"
                                   "#EXTINF:-1 catchup=\"default\",Sin fuente\nhttp://tv.example/8.ts\n"
                                   "#EXTINF:-1 catchup=\"raro\",Raro\nhttp://tv.example/9.ts\n",
                                   kBase);
        const QList<Found> f = channelsOf(p);
        QCOMPARE(f.size(), 4);
        QCOMPARE(f[0].stream.num, std::optional<int>(12));
        QCOMPARE(f[0].stream.epgChannelId, QStringLiteral("doce.es"));
        QVERIFY(f[0].stream.hasArchive);
        QCOMPARE(f[0].stream.options->catchUpMode, QStringLiteral("shift"));
        QCOMPARE(f[0].stream.archiveDays, 3);
        QCOMPARE(f[1].stream.num, std::nullopt);
        QCOMPARE(f[1].stream.options->catchUpMode, QStringLiteral("append"));
        QCOMPARE(f[1].stream.options->catchUpSource, QStringLiteral("?utc={utc}"));
        QCOMPARE(f[1].stream.archiveDays, 7);
        QVERIFY(!f[2].stream.hasArchive); // "default" needs a source
        QVERIFY(!f[3].stream.hasArchive); // a mode nobody knows
        // Neighbours with the same options share one value.
        const Playlist shared = readM3u("#EXTM3U catchup=\"shift\"\n#EXTINF:-1,A\nhttp://a/1\n#EXTINF:-1,B\nhttp://a/2\n", kBase);
        QVERIFY(shared.channels[0][0].options.get());
        QCOMPARE(shared.channels[0][0].options.get(), shared.channels[0][1].options.get());
    }

    // The file around the entries.
    void fileRules_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("logLine"); // a line the read must log, or empty

        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/home/ana/listas/lista.m3u"));
        QTest::newRow("BOM and CRLF") << QByteArray("\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,A\r\nhttp://t/1.ts\r\n\r\n#EXTINF:-1,B\r\nhttp://t/2.ts")
                                      << kBase << QStringList{"A", "B"} << QStringList{"http://t/1.ts", "http://t/2.ts"} << "";
        QTest::newRow("CR alone") << QByteArray("#EXTM3U\r#EXTINF:-1,A\rhttp://t/1.ts\r")
                                  << kBase << QStringList{"A"} << QStringList{"http://t/1.ts"} << "";
        QTest::newRow("blank lines and comments") << QByteArray("#EXTM3U\n\n# comentario\n#EXTINF:-1,A\n\n# otro\nhttp://t/1.ts\n\n")
                                                  << kBase << QStringList{"A"} << QStringList{"http://t/1.ts"} << "";
        QTest::newRow("relative to a file") << QByteArray("#EXTM3U\n#EXTINF:-1,A\nvideos/a.ts\n#EXTINF:-1,B\n../b.ts")
                                            << file << QStringList{"A", "B"}
                                            << QStringList{"/home/ana/listas/videos/a.ts", "/home/ana/b.ts"} << "";
        const QString utf16 = QStringLiteral("#EXTM3U\n#EXTINF:-1,Ñu\nhttp://t/1.ts\n");
        QTest::newRow("UTF-16 with its mark") << (QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2))
                                              << kBase << QStringList{"Ñu"} << QStringList{"http://t/1.ts"} << "";
        QTest::newRow("no header, bare addresses") << QByteArray("http://t/a.ts\nhttp://t/b.ts\n")
                                                   << kBase << QStringList{"a.ts", "b.ts"} << QStringList{"http://t/a.ts", "http://t/b.ts"} << "";
        QTest::newRow("repeated names and addresses") << QByteArray("#EXTM3U\n#EXTINF:-1,A\nhttp://t/1.ts\n#EXTINF:-1,A\nhttp://t/1.ts\n#EXTINF:-1,A\nhttp://t/2.ts")
                                                      << kBase << QStringList{"A", "A", "A"}
                                                      << QStringList{"http://t/1.ts", "http://t/1.ts", "http://t/2.ts"} << "";
        QTest::newRow("an #EXTINF without address") << QByteArray("#EXTM3U\n#EXTINF:-1,Huérfano\n#EXTINF:-1,B\nhttp://t/2.ts")
                                                    << kBase << QStringList{"B"} << QStringList{"http://t/2.ts"} << "";
        QTest::newRow("bad UTF-8 replaced, the rest kept") << QByteArray("#EXTM3U\n#EXTINF:-1,Espa\xF1" "a\nhttp://t/1.ts\n#EXTINF:-1,B\nhttp://t/2.ts")
                                                           << kBase << QStringList{QStringLiteral("Espa\uFFFDa"), "B"}
                                                           << QStringList{"http://t/1.ts", "http://t/2.ts"}
                                                           << "⚠️ Lista M3U: 1 líneas con UTF-8 no válido; caracteres sustituidos";
        const QByteArray longLine = "#EXTINF:-1 tvg-logo=\"" + QByteArray(kMaxM3uLineBytes, 'x') + "\",Largo";
        QTest::newRow("a line too long drops its entry") << QByteArray("#EXTM3U\n" + longLine + "\nhttp://t/1.ts\n# " + QByteArray(kMaxM3uLineBytes, 'c') + "\n#EXTINF:-1,B\nhttp://t/2.ts")
                                                         << kBase << QStringList{"B"} << QStringList{"http://t/2.ts"}
                                                         << "⚠️ Lista M3U: 2 líneas demasiado largas descartadas";
        QTest::newRow("a long address drops its entry") << QByteArray("#EXTM3U\n#EXTINF:-1,Largo\nhttp://t/" + QByteArray(kMaxM3uLineBytes, 'a') + "\n#EXTINF:-1,B\nhttp://t/2.ts")
                                                        << kBase << QStringList{"B"} << QStringList{"http://t/2.ts"}
                                                        << "⚠️ Lista M3U: 1 líneas demasiado largas descartadas";
    }
    void fileRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QUrl, base);
        QFETCH(QStringList, names);
        QFETCH(QStringList, urls);
        QFETCH(QString, logLine);
        test::LogCapture log;
        const Playlist p = readM3u(bytes, base);
        QVERIFY(p.isPlaylist);
        QStringList gotNames, gotUrls, ids;
        for (const Found &f : channelsOf(p)) {
            gotNames << f.stream.name;
            gotUrls << f.stream.streamUrl;
            ids << f.stream.streamId;
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotUrls, urls);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size()); // identifiers are unique
        if (!logLine.isEmpty())
            QVERIFY2(log.lines().contains(logLine), qPrintable(log.lines().join('\n')));
        else
            QVERIFY(log.lines().isEmpty());
    }

    // Identifiers come from the address: the same on every read, and a
    // repeat gets its number.
    void stableIdentifiers()
    {
        const QByteArray bytes = "#EXTM3U\n#EXTINF:-1,A\nhttp://t/1.ts\n#EXTINF:-1,B\nhttp://t/1.ts\n";
        const Playlist one = readM3u(bytes, kBase);
        const Playlist two = readM3u("#EXTM3U\n#EXTINF:-1,Otro nombre\nhttp://t/1.ts\n", kBase);
        const QString first = one.channels[0][0].streamId;
        QCOMPARE(first, two.channels[0][0].streamId);
        QCOMPARE(one.channels[0][1].streamId, first + QStringLiteral("-2"));
        QVERIFY(!first.contains(QLatin1String("t/1")));
    }

    void notPlaylists_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("an HTML page") << QByteArray("<!DOCTYPE html>\n<html><body><a href=\"http://x/\">x</a></body></html>\n");
        QTest::newRow("a JSON answer") << QByteArray("{\"user_info\":{\"auth\":0}}");
        QTest::newRow("relative lines without a header") << QByteArray("uno.ts\ndos.ts\n");
    }
    void notPlaylists()
    {
        QFETCH(QByteArray, bytes);
        const Playlist p = readM3u(bytes, kBase);
        QVERIFY(!p.isPlaylist);
        QCOMPARE(p.channelCount, 0);
    }

    // The fixture with every quirk: categories in order, the channels of
    // each, headers, catch-up, guide addresses, what was dropped.
    void quirksFixture()
    {
        const QString path = QStringLiteral(ORVO_TEST_SOURCE_DIR "/playlist/fixtures/quirks.m3u");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        test::LogCapture log;
        const Playlist p = readM3u(file.readAll(), QUrl::fromLocalFile(path));
        const QString dir = QFileInfo(path).absolutePath();
        QVERIFY(p.isPlaylist);
        QCOMPARE(p.guideUrls, (QStringList{dir + "/guia.xml.gz", "http://epg.example/otra.xml"}));
        QStringList categories;
        for (const LiveCategory &c : p.categories)
            categories << c.categoryName;
        QCOMPARE(categories, (QStringList{"Noticias", "Deportes", "Cine", ungroupedCategoryName()}));
        const auto names = [&p](int c) {
            QStringList out;
            for (const LiveStream &s : p.channels[c])
                out << s.name;
            return out;
        };
        QCOMPARE(names(0), (QStringList{"Uno, edición de noche", "Uno, edición de noche"}));
        QCOMPARE(names(1), (QStringList{"Dos", "Cuatro"}));
        QCOMPARE(names(2), (QStringList{"Tres, el canal", "Seis"}));
        QCOMPARE(names(3), (QStringList{QStringLiteral("Canal Espa\uFFFDa"), "siete.ts", "Ocho"}));
        QCOMPARE(p.channelCount, 9);
        QCOMPARE(p.longLines, 1);
        QCOMPARE(p.badUtf8Lines, 1);
        QCOMPARE(log.lines().size(), 2);

        const LiveStream &uno = p.channels[0][0];
        QCOMPARE(uno.streamIcon, std::optional<QString>(dir + "/logos/uno.png"));
        QCOMPARE(uno.num, std::optional<int>(1));
        QCOMPARE(header(uno, "User-Agent"), QStringLiteral("Fixture/1.0"));
        QCOMPARE(header(uno, "Referer"), QStringLiteral("http://referer.example/"));
        QCOMPARE(uno.options->catchUpMode, QStringLiteral("shift")); // the header's default
        QCOMPARE(uno.archiveDays, 3);
        QCOMPARE(p.channels[0][1].streamId, uno.streamId + "-2");
        QCOMPARE(p.channels[1][0].streamUrl, dir + "/canales/dos.m3u8");
        QCOMPARE(header(p.channels[1][1], "User-Agent"), QStringLiteral("Kodi/2.0"));
        QCOMPARE(header(p.channels[1][1], "Referer"), QStringLiteral("http://kodi.example/"));
        const LiveStream &tres = p.channels[2][0];
        QCOMPARE(tres.options->catchUpMode, QStringLiteral("default"));
        QVERIFY(tres.hasArchive);
        QCOMPARE(p.channels[2][1].streamUrl, QStringLiteral("rtp://@239.0.0.6:5000"));
        const LiveStream &cinco = p.channels[3][0];
        QCOMPARE(cinco.streamUrl, QStringLiteral("http://tv.example/5.ts"));
        QCOMPARE(header(cinco, "User-Agent"), QStringLiteral("Pipe/3.0"));
        QCOMPARE(p.tvgNames.value(cinco.streamId), QStringLiteral("Cinco"));
        QCOMPARE(p.tvgNames.size(), 2); // Uno's and Cinco's; Dos's and Tres's are their names

    }
};

QTEST_GUILESS_MAIN(TstM3uReader)
#include "tst_m3u_reader.moc"
