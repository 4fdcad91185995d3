// The manual clock drives state logic in tests; the Qt one runs the app.
// Both drop a callback whose context is gone, as every guarded continuation
// does.
#include "core/platform/guarded.h"
#include "core/platform/scheduler.h"

#include <QtTest>

using namespace orvo;

class TestScheduler : public QObject
{
    Q_OBJECT
private slots:
    void manualFiresInTimeOrderAndOnlyWhenDue()
    {
        ManualScheduler s;
        QStringList fired;
        // Timers are added out of time order, so firing order must come from due times, not from
        // insertion order.
        s.singleShot(2000, nullptr, [&] { fired << "b"; });
        s.singleShot(500, nullptr, [&] { fired << "a"; });
        const auto c = s.singleShot(3000, nullptr, [&] { fired << "c"; });
        // At 1999 only the 500 ms timer is due; the 2000 ms one fires only when the clock reaches
        // 2000 exactly.
        s.advance(1999);
        QCOMPARE(fired, QStringList{"a"});
        s.advance(1);
        QCOMPARE(fired, (QStringList{"a", "b"}));
        QVERIFY(s.isActive(c));
        // The cancelled timer is never fired, even after the clock passes 3000.
        s.cancel(c);
        s.advance(5000);
        QCOMPARE(fired, (QStringList{"a", "b"}));
    }

    void manualRunsTimersStartedByCallbacksWithinTheSpan()
    {
        ManualScheduler s;
        qint64 at = 0;
        // The inner timer is due at 500 + 2000 = 2500, so it must fire within the same
        // advance(2500), with nowMs reading 2500 past the start.
        s.singleShot(500, nullptr, [&] { s.singleShot(2000, nullptr, [&] { at = s.nowMs(); }); });
        const qint64 start = s.nowMs();
        s.advance(2500);
        QCOMPARE(at - start, 2500);
    }

    void callbacksAreDroppedWithTheirContext()
    {
        ManualScheduler s;
        bool ran = false;
        auto *ctx = new QObject;
        s.singleShot(10, ctx, [&] { ran = true; });
        // The context is deleted before the due time, so advancing past it must skip the callback.
        delete ctx;
        s.advance(20);
        QVERIFY(!ran);

        QtScheduler q;
        auto *ctx2 = new QObject;
        bool ran2 = false;
        // Even with a zero delay the QtScheduler callback waits for the event loop, so deleting
        // its context first still drops it.
        q.singleShot(0, ctx2, [&] { ran2 = true; });
        delete ctx2;
        QTest::qWait(20);
        QVERIFY(!ran2);
    }

    void guardedContinuationsRunOnlyWhileTheirContextLives()
    {
        QStringList ran;
        auto *ctx = new QObject;
        const Guarded<const QString &> bound(ctx, [&](const QString &v) { ran << v; });
        const Guarded<const QString &> unbound(nullptr, [&](const QString &v) { ran << "free " + v; });
        bound("a");
        unbound("a");
        QVERIFY(bound.isLive());
        delete ctx;
        bound("b");
        unbound("b");
        QVERIFY(!bound.isLive());
        // A default-constructed Guarded counts as not live.
        QVERIFY(!Guarded<>().isLive());
        // After the context is deleted only the unbound continuation still runs: "b" never reaches
        // the bound one.
        QCOMPARE(ran, (QStringList{"a", "free a", "free b"}));

        // runLater: on a later turn of the event loop, and only with the
        // context still there.
        auto *kept = new QObject;
        auto *gone = new QObject;
        runLater(kept, [&] { ran << "kept"; });
        runLater(gone, [&] { ran << "gone"; });
        delete gone;
        // Neither runLater callback has run yet, so they did not run synchronously.
        QCOMPARE(ran.size(), 3);
        QTRY_COMPARE(ran.last(), QStringLiteral("kept"));
        QTest::qWait(20);
        // The wait gives the dropped callback time to run if it were going to.
        QVERIFY(!ran.contains("gone"));
        delete kept;
    }

    void qtSchedulerFiresAndCancels()
    {
        QtScheduler q;
        int fired = 0;
        q.singleShot(1, nullptr, [&] { ++fired; });
        const auto id = q.singleShot(1, nullptr, [&] { fired += 10; });
        // Cancelled before its due time, so only the first timer adds to the count: 1, not 11.
        q.cancel(id);
        QTRY_COMPARE(fired, 1);
        QVERIFY(!q.isActive(id));
    }
};

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
