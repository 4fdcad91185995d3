// When a channel counts as watched: ten seconds of picture without a break,
// on the manual clock. Each case is what the player reports, at what time;
// the recent channels are read a minute later.
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/secret_protection.h"
#include "portal/session/recent_channels.h"
#include "shared/recent_channel_recorder.h"
#include "support/test_support.h"

#include <QtTest>

using namespace orvo;

namespace {
// "12:5000" plays channel 12 at 5 s; "stop:9000" stops at 9 s.
using Script = QStringList;
} // namespace

class TestRecentChannelRecorder : public QObject
{
    Q_OBJECT

private slots:
    void rule_data()
    {
        // Each step is "channel:milliseconds", or "stop:milliseconds", counted from the clock's
        // start.
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("recents"); // newest first
        QTest::addColumn<int>("writes");          // changes of the list
        // A single play runs through the extra minute the test waits before reading, well past ten
        // seconds.
        QTest::newRow("ten seconds") << Script{"1:0"} << QStringList{"1"} << 1;
        // 9999 ms is one millisecond short of the ten seconds, so nothing is recorded.
        QTest::newRow("stopped a moment before") << Script{"1:0", "stop:9999"} << QStringList{} << 0;
        // Exactly 10000 ms is enough: the limit is included.
        QTest::newRow("stopped at ten seconds") << Script{"1:0", "stop:10000"} << QStringList{"1"} << 1;
        // Channels 1 and 2 each play three seconds; only 3 plays on uninterrupted through the
        // final minute.
        QTest::newRow("zapped past") << Script{"1:0", "2:3000", "3:6000"} << QStringList{"3"} << 1;
        // Channel 1 reaches ten seconds just as 2 starts at 10000; 2 stops after 9 s.
        QTest::newRow("each counts from its own start")
            << Script{"1:0", "2:10000", "stop:19000"} << QStringList{"1"} << 1;
        // Playing 1 again at 6000 keeps its start at 0, so the stop at 11000 comes after 11 s.
        QTest::newRow("a reconnection does not start again") << Script{"1:0", "1:6000", "stop:11000"}
                                                            << QStringList{"1"} << 1;
        // The stop at 6000 ends the first run; the new run from 7000 lasts only 9 s to 16000.
        QTest::newRow("after a stop it starts again") << Script{"1:0", "stop:6000", "1:7000", "stop:16000"}
                                                     << QStringList{} << 0;
        // Three writes: 1 recorded at 10 s, 2 at 30 s, then 1 moved ahead of 2 at 50 s.
        QTest::newRow("watched again comes first")
            << Script{"1:0", "2:20000", "1:40000"} << QStringList{"1", "2"} << 3;
        // The second report of 1 at 30000 adds no write.
        QTest::newRow("watched for long, recorded once") << Script{"1:0", "1:30000"} << QStringList{"1"} << 1;
    }

    void rule()
    {
        QFETCH(Script, script);
        QFETCH(QStringList, recents);
        QFETCH(int, writes);
        test::TempHome home;
        auto prefs = PreferencesStore::open(home.path() + QStringLiteral("/prefs"));
        SecretProtection secrets(prefs->folder(), SecretProtection::KeyStore::FileOnly);
        // A stored session for the test's preferences is set up before the recent channels list is
        // opened on them.
        test::storeSession(*prefs, secrets, QStringLiteral("http://uno.example"), QStringLiteral("ana"),
                           QStringLiteral("clave"));
        ManualScheduler clock;
        RecentChannels list(*prefs);
        int changes = 0;
        // Counts each change signal, compared with the row's writes.
        connect(&list, &RecentChannels::changed, this, [&] { ++changes; });
        RecentChannelRecorder recorder(clock, list);
        const qint64 start = clock.nowMs();
        for (const QString &step : script) {
            const QStringList parts = step.split(u':');
            // Advances by the gap, so the clock reaches start plus the step's offset exactly;
            // offsets must rise from step to step.
            clock.advance(start + parts[1].toLongLong() - clock.nowMs());
            if (parts[0] == QLatin1String("stop")) {
                recorder.stopped();
            } else {
                LiveStream s;
                s.streamId = parts[0];
                recorder.playing(s);
            }
        }
        // The extra minute lets a channel still playing reach its ten seconds before the list is
        // read.
        clock.advance(60000);
        QStringList got;
        for (const LiveStream &s : list.channels())
            got << s.streamId;
        QCOMPARE(got, recents);
        QCOMPARE(changes, writes);
    }
};

QTEST_GUILESS_MAIN(TestRecentChannelRecorder)
#include "tst_recent_channel_recorder.moc"
