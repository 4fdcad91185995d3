// The two watchers behind the player's recovery, on the manual clock: a wake
// from suspend (the wall clock jumping ahead of the monotonic one), and the
// wait for a server to answer again (a slow probe, hurried by the system's
// word that the network is back).
#include "core/platform/network_reachability.h"
#include "core/platform/reachability_watcher.h"
#include "core/platform/scheduler.h"
#include "core/platform/wake_detector.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvo;

namespace {

class FakeReachability : public NetworkReachability
{
public:
    bool isKnown() const override { return true; }
    bool isOnline() const override { return m_online; }
    void set(bool online)
    {
        m_online = online;
        emit onlineChanged(online);
    }

private:
    bool m_online = false;
};

// A probe the test answers: each call waits until answer() is called.
struct ManualProbe {
    QList<std::function<void(bool)>> waiting;
    int calls = 0;
    ReachabilityWatcher::Probe fn()
    {
        return [this](QObject *context, std::function<void(bool)> answered) {
            ++calls;
            QPointer<QObject> alive(context);
            waiting.append([alive, answered](bool a) {
                if (alive)
                    answered(a);
            });
        };
    }
    void answer(bool answered)
    {
        QVERIFY(!waiting.isEmpty());
        waiting.takeFirst()(answered);
    }
};

} // namespace

class TestWakeAndReachability : public QObject
{
    Q_OBJECT
private slots:
    void wallClockMovesWithTheManualClockAndAlone()
    {
        ManualScheduler s;
        const qint64 wall = s.wallClockMs();
        s.advance(1500);
        QCOMPARE(s.wallClockMs() - wall, 1500);
        s.jumpWallClock(60000);
        QCOMPARE(s.wallClockMs() - wall, 61500);
        QCOMPARE(s.pendingCount(), 0);
        QtScheduler q;
        QVERIFY(qAbs(q.wallClockMs() - QDateTime::currentMSecsSinceEpoch()) < 1000);
    }

    // How far the wall clock jumps between two looks → a wake-up or not.
    void wakeFromAJump_data()
    {
        QTest::addColumn<qint64>("jumpMs");
        QTest::addColumn<bool>("woke");
        QTest::newRow("a suspend of a minute") << qint64(60000) << true;
        QTest::newRow("just enough") << qint64(WakeDetector::kMinJumpMs) << true;
        QTest::newRow("a clock nudged by 3 s") << qint64(3000) << false;
        QTest::newRow("a clock set back an hour") << qint64(-3600000) << false;
    }
    void wakeFromAJump()
    {
        QFETCH(qint64, jumpMs);
        QFETCH(bool, woke);
        ManualScheduler s;
        WakeDetector detector(s);
        QSignalSpy spy(&detector, &WakeDetector::woke);
        detector.start();
        s.advance(10000); // time passing normally is no wake-up
        QCOMPARE(spy.size(), 0);
        s.jumpWallClock(jumpMs);
        s.advance(WakeDetector::kLookIntervalMs);
        QCOMPARE(spy.size(), woke ? 1 : 0);
        if (woke)
            QCOMPARE(spy.first().first().toLongLong(), jumpMs);
        s.advance(10000); // once per jump
        QCOMPARE(spy.size(), woke ? 1 : 0);
    }

    // A long stall of the thread moves both clocks alike: no wake-up.
    void aStalledThreadIsNoWake()
    {
        ManualScheduler s;
        WakeDetector detector(s);
        QSignalSpy spy(&detector, &WakeDetector::woke);
        detector.start();
        s.advance(30000); // the look falls due late; both clocks moved
        QCOMPARE(spy.size(), 0);
        detector.stop();
        s.jumpWallClock(60000);
        s.advance(5000);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(s.pendingCount(), 0);
    }

    // Without a word from the system: a probe every interval, one at a
    // time, until one is answered.
    void slowProbeUntilTheServerAnswers()
    {
        ManualScheduler s;
        ManualProbe probe;
        ReachabilityWatcher watcher(s, nullptr, probe.fn());
        QSignalSpy restored(&watcher, &ReachabilityWatcher::restored);
        watcher.start();
        s.advance(ReachabilityWatcher::kProbeIntervalMs - 1);
        QCOMPARE(probe.calls, 0);
        s.advance(1);
        QCOMPARE(probe.calls, 1);
        s.advance(20000); // no second probe while one is under way
        QCOMPARE(probe.calls, 1);
        probe.answer(false);
        s.advance(ReachabilityWatcher::kProbeIntervalMs);
        QCOMPARE(probe.calls, 2);
        probe.answer(true);
        QCOMPARE(restored.size(), 1);
        QVERIFY(!watcher.isWatching());
        s.advance(60000);
        QCOMPARE(probe.calls, 2);
    }

    // The system says the network is back: the probe runs at once. Its
    // word that the network is gone stops nothing (it may be wrong).
    void theSystemHurriesTheProbe()
    {
        ManualScheduler s;
        FakeReachability system;
        ManualProbe probe;
        ReachabilityWatcher watcher(s, &system, probe.fn());
        QSignalSpy restored(&watcher, &ReachabilityWatcher::restored);
        watcher.start();
        system.set(false);
        s.advance(1000);
        system.set(true);
        s.runPending();
        QCOMPARE(probe.calls, 1);
        probe.answer(true);
        QCOMPARE(restored.size(), 1);
        // Not watching: the system's word does nothing.
        system.set(false);
        system.set(true);
        s.advance(10000);
        QCOMPARE(probe.calls, 1);
    }

    // Stopped, a probe's late answer counts for nothing, even after a new
    // watch began.
    void aStoppedWatchIgnoresItsProbe()
    {
        ManualScheduler s;
        ManualProbe probe;
        ReachabilityWatcher watcher(s, nullptr, probe.fn());
        QSignalSpy restored(&watcher, &ReachabilityWatcher::restored);
        watcher.start();
        s.advance(ReachabilityWatcher::kProbeIntervalMs);
        QCOMPARE(probe.calls, 1);
        watcher.stop();
        watcher.start();
        probe.answer(true); // the first watch's probe
        QCOMPARE(restored.size(), 0);
        QVERIFY(watcher.isWatching());
        s.advance(ReachabilityWatcher::kProbeIntervalMs);
        QCOMPARE(probe.calls, 2);
        probe.answer(true);
        QCOMPARE(restored.size(), 1);
    }
};

QTEST_MAIN(TestWakeAndReachability)
#include "tst_wake_and_reachability.moc"
