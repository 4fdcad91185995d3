// Catch-up addresses of playlist channels: the placeholders (a table), each
// mode's address form (a table), and when there is no address.
#include "playlist/stream/catch_up.h"

#include <QDateTime>
#include <QtTest>

using namespace orvo;

namespace {

// 2026-12-16 20:30:00 UTC, an hour long, asked for at 22:00:05.
constexpr qint64 kStart = 1797453000000LL;
// The programme ends 3600 s after it starts, so {duration} is 3600.
constexpr qint64 kEnd = kStart + 3600 * 1000;
// Now is 5405 s after the start, which makes {offset} 5405 and {offset:60} 90.
constexpr qint64 kNow = kStart + 5405 * 1000;

// Builds a playlist channel with one catch-up mode, source and archive length. hasArchive comes
// from canCatchUp, as a loaded playlist's channel would have it. Days defaults to 0.
LiveStream channel(const QString &url, const QString &mode, const QString &source = {}, int days = 0)
{
    LiveStream s;
    s.streamId = QStringLiteral("x");
    s.streamUrl = url;
    ChannelOptions options;
    options.catchUpMode = mode;
    options.catchUpSource = source;
    s.options = SharedChannelOptions(std::make_shared<const ChannelOptions>(options));
    s.hasArchive = canCatchUp(mode, source);
    s.archiveDays = days;
    return s;
}

} // namespace

class TstCatchUp : public QObject
{
    Q_OBJECT

private slots:
    // Worked values for the rows below. {utc}/{start} = kStart / 1000 = 1797453000, and
    // {utcend}/{end} = 1797456600. {lutc}/{now}/{timestamp} = kNow / 1000 = 1797458405.
    // {offset:60} = 5405 / 60, cut to 90.
    void placeholders_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("filled");
        QTest::newRow("{utc} {lutc}") << "?utc={utc}&lutc={lutc}" << "?utc=1797453000&lutc=1797458405";
        QTest::newRow("${start} ${end} ${now} ${timestamp}") << "${start}-${end}-${now}-${timestamp}"
                                                             << "1797453000-1797456600-1797458405-1797458405";
        QTest::newRow("{start} {end} {now} {timestamp}") << "{start}/{end}/{now}/{timestamp}"
                                                         << "1797453000/1797456600/1797458405/1797458405";
        QTest::newRow("{utcend}") << "{utcend}" << "1797456600";
        QTest::newRow("{duration} and ${duration}") << "{duration}|${duration}" << "3600|3600";
        QTest::newRow("{duration:60} in minutes") << "{duration:60}" << "60";
        QTest::newRow("{offset} and {offset:60}") << "{offset}|${offset}|{offset:60}" << "5405|5405|90";
        QTest::newRow("date and time parts in UTC") << "{Y}-{m}-{d} {H}:{M}:{S}" << "2026-12-16 20:30:00";
        QTest::newRow("{utc:FORMAT}") << "{utc:Y/m/d/H-M-S}" << "2026/12/16/20-30-00";
        QTest::newRow("${start:FORMAT} ${end:FORMAT}") << "${start:YmdHMS}_${end:YmdHMS}" << "20261216203000_20261216213000";
        // lutc formats now, 22:00. utcend formats the end, 21:30. Both are in UTC.
        QTest::newRow("{lutc:FORMAT} {utcend:FORMAT}") << "{lutc:H:M}|{utcend:H:M}" << "22:00|21:30";
        // Names outside the set and a divisor that is not a number, as in {duration:x}, are copied
        // through unchanged.
        QTest::newRow("unknown placeholders stay") << "{foo}/${bar}/{duration:x}" << "{foo}/${bar}/{duration:x}";
        QTest::newRow("an unclosed brace stays") << "a{utc" << "a{utc";
        QTest::newRow("no placeholders") << "http://x/y?z=1" << "http://x/y?z=1";
    }
    void placeholders()
    {
        QFETCH(QString, source);
        QTEST(fillCatchUpPlaceholders(source, kStart, kEnd, kNow), "filled");
    }

    // Relative sources resolve against the stream's folder: live/1.ts becomes live/archivo/1.ts.
    // Append joins with & when the address already has a query. Shift appends utc and lutc with no
    // source. Flussonic rewrites the file name with the start and duration. Xc rewrites
    // /live/user/pass/id into /timeshift/user/pass/60/date:time/id.ts, where 60 is the duration in
    // minutes.
    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("address");
        QTest::newRow("default") << "http://tv.example/live/1.ts" << "default"
                                 << "http://archive.example/1.ts?start={utc}&duration={duration}"
                                 << "http://archive.example/1.ts?start=1797453000&duration=3600";
        QTest::newRow("default, relative source") << "http://tv.example/live/1.ts" << "default" << "archivo/1.ts?t={utc}"
                                                  << "http://tv.example/live/archivo/1.ts?t=1797453000";
        QTest::newRow("append") << "http://tv.example/1.ts" << "append" << "?utc={utc}&lutc={lutc}"
                                << "http://tv.example/1.ts?utc=1797453000&lutc=1797458405";
        QTest::newRow("append to an address with a query") << "http://tv.example/1.ts?token=a" << "append" << "?utc={utc}"
                                                           << "http://tv.example/1.ts?token=a&utc=1797453000";
        QTest::newRow("shift") << "http://tv.example/1.ts" << "shift" << ""
                               << "http://tv.example/1.ts?utc=1797453000&lutc=1797458405";
        QTest::newRow("shift with a query") << "http://tv.example/1.ts?t=a" << "shift" << ""
                                            << "http://tv.example/1.ts?t=a&utc=1797453000&lutc=1797458405";
        QTest::newRow("flussonic HLS") << "http://fs.example/canal/index.m3u8?token=a" << "flussonic" << ""
                                       << "http://fs.example/canal/index-1797453000-3600.m3u8?token=a";
        QTest::newRow("flussonic MPEG-TS") << "http://fs.example/canal/mpegts" << "fs" << ""
                                           << "http://fs.example/canal/timeshift_abs-1797453000.ts";
        QTest::newRow("xc, the portal's form") << "http://portal.example:8080/live/ana/p%40ss/42.ts" << "xc" << ""
                                               << "http://portal.example:8080/timeshift/ana/p%40ss/60/2026-12-16:20-30/42.ts";
        QTest::newRow("xc, the short form") << "http://portal.example/ana/clave/42" << "xc" << ""
                                            << "http://portal.example/timeshift/ana/clave/60/2026-12-16:20-30/42.ts";
        // Xc needs one of the two portal address forms, and an address without a source or with an
        // unknown mode yields an empty string.
        QTest::newRow("xc on another form") << "http://tv.example/canal.m3u8" << "xc" << "" << "";
        QTest::newRow("default without a source") << "http://tv.example/1.ts" << "default" << "" << "";
        QTest::newRow("an unknown mode") << "http://tv.example/1.ts" << "vod" << "?x={utc}" << "";
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, mode);
        QFETCH(QString, source);
        // The zone is given as UTC, so the xc rows show the start as 20-30.
        QTEST(catchUpAddress(channel(url, mode, source), kStart, kEnd, kNow, QTimeZone::utc()), "address");
    }

    // The portal's form counts in the portal's zone; minutes round up.
    void portalTimeshift()
    {
        // 61 s rounds up to 2 minutes. 20:30 UTC is 21:30 in Madrid in December.
        QCOMPARE(portalTimeshiftAddress("http://p.example/", "u", "p", "7", kStart, kStart + 61 * 1000,
                                        QTimeZone("Europe/Madrid")),
                 QStringLiteral("http://p.example/timeshift/u/p/2/2026-12-16:21-30/7.ts"));
    }

    // Programmes that cannot be played from the archive give no address.
    void noAddress()
    {
        // This channel keeps two days of archive.
        const LiveStream twoDays = channel("http://tv.example/1.ts", "shift", {}, 2);
        QVERIFY(!catchUpAddress(twoDays, kStart, kEnd, kNow).isEmpty());
        QVERIFY(catchUpAddress(twoDays, kNow + 1000, kNow + 2000, kNow).isEmpty());  // not begun
        const qint64 threeDaysAgo = kNow - 3LL * 24 * 3600 * 1000;
        QVERIFY(catchUpAddress(twoDays, threeDaysAgo, threeDaysAgo + 1000, kNow).isEmpty()); // beyond the archive
        // The same three-day-old programme on a channel with archiveDays 0 still gets an address,
        // so 0 sets no age limit.
        QVERIFY(!catchUpAddress(channel("http://tv.example/1.ts", "shift"), threeDaysAgo, threeDaysAgo + 1000, kNow).isEmpty());
        QVERIFY(catchUpAddress(twoDays, kEnd, kStart, kNow).isEmpty()); // ends before it starts
        // A default channel has no URL and no catch-up options.
        LiveStream portal;
        portal.streamId = QStringLiteral("1");
        QVERIFY(catchUpAddress(portal, kStart, kEnd, kNow).isEmpty()); // a portal's channel
    }
};

QTEST_GUILESS_MAIN(TstCatchUp)
#include "tst_catch_up.moc"
