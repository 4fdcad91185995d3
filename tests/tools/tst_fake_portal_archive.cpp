// The local portal's archive as catch-up tests and the demo use it: the full
// listing (the short guide's programmes, 2 days back and 1 ahead, the
// archive flag), the archive fields of the channel list, and programmes
// served at /timeshift/ and /streaming/timeshift.php as seekable MPEG-TS
// (ranges, the burnt-in moment, timestamps that run on), their refusals,
// the switch that sends clients to the second form, and stream faults.
#include "support/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace orvo::test;
using Json = nlohmann::json;

namespace {
// The archive's chunks: 6 s at a fixed 1 Mbit/s, whole packets.
constexpr qint64 kChunkBytes = 3989 * 188;
constexpr qint64 kChunkSeconds = 6;
const QString kFont = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../app/assets/fonts/Montserrat-Bold.ttf");

QString text(const Json &value) { return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump()); }
qint64 seconds(const Json &value) { return text(value).toLongLong(); }

// The portal's wall clock for a catch-up address (Europe/Madrid).
QByteArray startText(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone("Europe/Madrid")).toString("yyyy-MM-dd:HH-mm").toUtf8();
}

// The clock region of a picture (grey levels), from a transport stream or
// drawn for `clock` on black, the way the portal draws it.
QByteArray clockRegion(const QStringList &input, const QString &filter)
{
    QProcess ffmpeg;
    QStringList args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
    args << input << "-frames:v" << "1" << "-vf" << filter + (filter.isEmpty() ? "" : ",") + "crop=180:40:230:285"
         << "-f" << "rawvideo" << "-pix_fmt" << "gray" << "-";
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return ffmpeg.readAllStandardOutput();
}

QByteArray drawnClock(const QString &clock)
{
    QTemporaryDir dir;
    QFile text(dir.filePath("clock.txt"));
    if (!text.open(QIODevice::WriteOnly))
        return {};
    text.write(clock.toUtf8());
    text.close();
    return clockRegion({"-f", "lavfi", "-i", "color=black:size=640x360:rate=25"},
                       QStringLiteral("drawtext=fontfile=%1:textfile=%2:expansion=none:fontsize=48:fontcolor=white:"
                                      "box=1:boxcolor=black:boxborderw=10:x=(w-text_w)/2:y=h-text_h-40")
                           .arg(kFont, text.fileName()));
}

// `bytes` (which begin at byte `offset` of a stream) with the continuity
// counters blanked: they run on per connection, the rest is the same bytes
// whatever range asked for them.
QByteArray withoutCounters(QByteArray bytes, qint64 offset)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if ((offset + i) % 188 == 3)
            bytes[i] = char(bytes[i] & 0xF0);
    }
    return bytes;
}

double meanDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return 1e9;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / double(a.size());
}
} // namespace

class FakePortalArchiveTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortal> m_portal;
    qint64 m_start = 0; // a programme of channel 1 (4-minute slots) that ended about an hour ago

    QString api(const QByteArray &query) const
    {
        return m_portal->baseUrl() + "/player_api.php?username=demo&password=demo&" + QString::fromUtf8(query);
    }
    Json listings(const QByteArray &query) const
    {
        return Json::parse(get(api(query)).toStdString())["epg_listings"];
    }
    static QByteArray get(const QString &url)
    {
        const QUrl u(url);
        const RawAnswer a = rawGet(u.port(), u.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), 1 << 30, 20000);
        return a.body;
    }
    QByteArray timeshiftPath(qint64 start, int minutes, const QByteArray &id = "1", const QByteArray &user = "demo") const
    {
        return "/timeshift/" + user + "/demo/" + QByteArray::number(minutes) + '/' + startText(start) + '/' + id + ".ts";
    }
    RawAnswer fetch(const QByteArray &path, const QList<QByteArray> &headers = {}, const QByteArray &method = "GET",
                    qsizetype enough = 1 << 30) const
    {
        return rawGet(m_portal->port(), path, enough, 120000, nullptr, headers, method);
    }

private slots:
    void initTestCase()
    {
        m_portal = std::make_unique<FakePortal>();
        QVERIFY(m_portal->isRunning());
        m_start = (QDateTime::currentSecsSinceEpoch() / 240 - 15) * 240;
    }
    void cleanup() { QVERIFY(m_portal->control("reset")); }

    void fullListingMatchesTheShortGuide()
    {
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const Json full = listings("action=get_simple_data_table&stream_id=1");
        const Json shortGuide = listings("action=get_short_epg&stream_id=1&limit=4");
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QVERIFY(full.size() > 1000);
        QVERIFY(seconds(full.front()["start_timestamp"]) <= before - 2 * 86400 + 240);
        QVERIFY(seconds(full.back()["stop_timestamp"]) >= after + 86400);
        int playing = 0;
        for (const Json &l : full) {
            const qint64 stop = seconds(l["stop_timestamp"]);
            playing += l["now_playing"] == 1;
            if (stop <= before)
                QCOMPARE(l["has_archive"], Json(1));
            if (stop > after)
                QCOMPARE(l["has_archive"], Json(0));
        }
        QCOMPARE(playing, 1);
        // The short guide's programmes, with the same fields.
        for (const Json &s : shortGuide) {
            bool found = false;
            for (const Json &l : full) {
                if (l["start_timestamp"] != s["start_timestamp"])
                    continue;
                found = true;
                for (const char *field : {"title", "description", "start", "end", "stop_timestamp", "id"})
                    QCOMPARE(text(l[field]), text(s[field]));
            }
            QVERIFY(found);
        }
        // Channel 4 keeps one day and sends its flags as texts; 3 keeps none;
        // 2 has no guide, nor has an unknown channel.
        for (const Json &l : listings("action=get_simple_data_table&stream_id=4")) {
            QVERIFY(l["has_archive"].is_string());
            if (l["has_archive"] == "1")
                QVERIFY(seconds(l["start_timestamp"]) >= before - 86400);
        }
        for (const Json &l : listings("action=get_simple_data_table&stream_id=3"))
            QCOMPARE(l["has_archive"], Json(0));
        QVERIFY(listings("action=get_simple_data_table&stream_id=2").empty());
        QVERIFY(listings("action=get_simple_data_table&stream_id=999").empty());
    }

    void archiveFieldsOfTheChannelList()
    {
        const Json streams = Json::parse(get(api("action=get_live_streams")).toStdString());
        QCOMPARE(text(streams[0]["tv_archive"]), QString("1")); // channel 1: 3 days
        QCOMPARE(text(streams[0]["tv_archive_duration"]), QString("3"));
        QCOMPARE(text(streams[1]["tv_archive"]), QString("0"));
        QCOMPARE(text(streams[3]["tv_archive"]), QString("1")); // channel 4: 1 day
        QCOMPARE(text(streams[3]["tv_archive_duration"]), QString("1"));
    }

    void servedAsASeekableFile()
    {
        const qint64 size = 4 * 60 / kChunkSeconds * kChunkBytes;
        const RawAnswer head = fetch(timeshiftPath(m_start, 4), {}, "HEAD");
        QCOMPARE(head.status(), 200);
        QCOMPARE(head.header("content-length").toLongLong(), size);
        QCOMPARE(head.header("accept-ranges"), QByteArray("bytes"));
        QCOMPARE(head.header("content-type"), QByteArray("video/mp2t"));

        const RawAnswer part = fetch(timeshiftPath(m_start, 4), {"Range: bytes=1000-1999"});
        QCOMPARE(part.status(), 206);
        QCOMPARE(part.header("content-range"), "bytes 1000-1999/" + QByteArray::number(size));
        QCOMPARE(part.body.size(), 1000);
        QCOMPARE(withoutCounters(part.body, 1000),
                 withoutCounters(fetch(timeshiftPath(m_start, 4), {"Range: bytes=0-1999"}).body.mid(1000), 1000));

        const RawAnswer tail = fetch(timeshiftPath(m_start, 4), {"Range: bytes=-376"});
        QCOMPARE(tail.status(), 206);
        QCOMPARE(tail.header("content-range"), "bytes " + QByteArray::number(size - 376) + "-"
                                                   + QByteArray::number(size - 1) + "/" + QByteArray::number(size));
        QVERIFY(isTransportStream(tail.body));
        const RawAnswer beyond = fetch(timeshiftPath(m_start, 4), {"Range: bytes=" + QByteArray::number(size) + "-"});
        QCOMPARE(beyond.status(), 416);
        QCOMPARE(beyond.header("content-range"), "bytes */" + QByteArray::number(size));
        // The same programme by the other address.
        const QByteArray php = "/streaming/timeshift.php?username=demo&password=demo&stream=1&start=" + startText(m_start)
            + "&duration=4";
        QCOMPARE(fetch(php, {"Range: bytes=1000-1999"}).body, part.body);
        QVERIFY(m_portal->requestLog().last().contains("timeshift.php"));
    }

    // A chunk boundary in the middle of a read: counters and timestamps run
    // on, and each chunk starts at its own distance from the programme's start.
    void timestampsRunOnAcrossChunks()
    {
        const QByteArray range = "Range: bytes=" + QByteArray::number(kChunkBytes - 300 * 188) + "-"
            + QByteArray::number(kChunkBytes + 600 * 188 - 1);
        const RawAnswer a = fetch(timeshiftPath(m_start, 4), {range});
        QCOMPARE(a.status(), 206);
        QVERIFY(isTransportStream(a.body));
        QCOMPARE(seamlessness(a.body), QString());
    }

    // The picture shows the programme's own moment: the chunk 12 s into
    // the programme shows its start plus 12 s, in local time.
    void theMomentIsBurntIn()
    {
        if (!QFile::exists(kFont))
            QSKIP("the font the portal draws with is not at hand");
        const QByteArray range = "Range: bytes=" + QByteArray::number(2 * kChunkBytes) + "-"
            + QByteArray::number(3 * kChunkBytes - 1);
        const RawAnswer a = fetch(timeshiftPath(m_start, 4), {range});
        QCOMPARE(a.body.size(), kChunkBytes);
        QTemporaryDir dir;
        QFile file(dir.filePath("chunk.ts"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(a.body);
        file.close();
        const QByteArray shown = clockRegion({"-i", file.fileName()}, {});
        QVERIFY(!shown.isEmpty());
        const auto clockAt = [](qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs).toString("HH:mm:ss"); };
        const double right = meanDifference(shown, drawnClock(clockAt(m_start + 12)));
        for (const qint64 other : {m_start + 6, m_start + 13, m_start + 18, m_start + 3612}) {
            const double wrong = meanDifference(shown, drawnClock(clockAt(other)));
            QVERIFY2(right < wrong / 2, qPrintable(QStringLiteral("%1 against %2 for %3").arg(right).arg(wrong).arg(clockAt(other))));
        }
        QVERIFY2(right < 12, qPrintable(QString::number(right)));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("path");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::newRow("wrong credentials") << timeshiftPath(m_start, 4, "1", "otro");
        QTest::newRow("unknown channel") << timeshiftPath(m_start, 4, "999");
        QTest::newRow("a channel without archive") << timeshiftPath(m_start, 4, "2");
        QTest::newRow("before its archive's days") << timeshiftPath(now / 60 * 60 - 30 * 3600, 4, "4");
        QTest::newRow("not yet aired") << timeshiftPath(now / 60 * 60 + 3600, 4);
        QTest::newRow("no minutes") << timeshiftPath(m_start, 0);
        QTest::newRow("a start that does not read") << QByteArray("/timeshift/demo/demo/4/ayer/1.ts");
        QTest::newRow("the other form, wrong password")
            << "/streaming/timeshift.php?username=demo&password=x&stream=1&start=" + startText(m_start) + "&duration=4";
    }
    void refusals()
    {
        QFETCH(QByteArray, path);
        QCOMPARE(fetch(path, {}, "HEAD").status(), 404);
    }

    void onlyTheOtherFormWhenSwitched()
    {
        const QByteArray php = "/streaming/timeshift.php?username=demo&password=demo&stream=1&start=" + startText(m_start)
            + "&duration=4";
        QVERIFY(m_portal->control("mode?timeshift_php_only=1"));
        QCOMPARE(fetch(timeshiftPath(m_start, 4), {}, "HEAD").status(), 404);
        QCOMPARE(fetch(php, {}, "HEAD").status(), 200);
        QVERIFY(m_portal->control("mode?timeshift_php_only=0"));
        QCOMPARE(fetch(timeshiftPath(m_start, 4), {}, "HEAD").status(), 200);
    }

    // A cut after 2 s of media closes the catch-up connection there.
    void streamFaultsApply()
    {
        QVERIFY(m_portal->control("fault?stream=1&kind=cut&arg=2"));
        const RawAnswer a = fetch(timeshiftPath(m_start, 4));
        QCOMPARE(a.status(), 200);
        QVERIFY(a.closed);
        const double bytesPerSecond = double(kChunkBytes) / kChunkSeconds;
        QVERIFY2(a.body.size() > 1.8 * bytesPerSecond && a.body.size() < 2.2 * bytesPerSecond,
                 QByteArray::number(a.body.size()).constData());
        QVERIFY(m_portal->control("fault?stream=1&kind=404"));
        QCOMPARE(fetch(timeshiftPath(m_start, 4), {}, "HEAD").status(), 404);
    }
};

QTEST_GUILESS_MAIN(FakePortalArchiveTest)
#include "tst_fake_portal_archive.moc"
