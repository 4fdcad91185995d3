// How the player screen comes back from what real providers and homes do to
// a stream, on the manual clock with a fake media player and fake answers of
// the portal: a connection limit (no 2 s retries: one after 10 s, then the
// error view with its text and the account's connections), a refusal and a
// missing channel (their reasons), a network that goes away (the error view
// waits for it, probing the portal, and reopens by itself), and a wake from
// suspend (a reopen at once that is not a retry).
#include "core/platform/log.h"
#include "core/platform/reachability_watcher.h"
#include "core/platform/wake_detector.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/log_guard.h"
#include "support/player_log_lines.h"
#include "support/player_parts.h"
#include "support/test_scope.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvo;
using namespace orvo::test;

namespace {

const QString kLimitText = QStringLiteral(
    "Límite de conexiones de tu cuenta alcanzado: cierra el canal en otro dispositivo o espera unos segundos");
const QString kNetworkText = QStringLiteral("Sin conexión. Reintentaremos al volver la red.");
const QString kNetworkBack = QStringLiteral("🔄 El portal responde de nuevo: reabriendo el canal");

// One player screen over three channels, playing the first.
struct Screen {
    explicit Screen(const StreamStatus &status = {})
    {
        scope.diagnostics.status = status;
        const LiveStreamList list = TestScope::channels(3);
        scope.install(state);
        state.start(TestScope::args(list.first(), list));
        scope.scheduler.runPending();
    }
    FakeMediaPlayer &player() { return *scope.player(); }
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    QString url() { return scope.url(QStringLiteral("1")); }
    // The open in flight fails as an HTTP refusal does: an error, then the end.
    void failOpen()
    {
        player().fail(QStringLiteral("Failed to open ") + player().opens.last().url);
        player().setCompleted(true);
    }
    // Fails every open as it comes, moving the clock 50 ms at a time, until
    // the error view shows; the time that took, or -1.
    qint64 failUntilTheErrorView()
    {
        return failEveryOpen(scope, player(), player().opens.size() - 1, [this] { return state.hasError(); });
    }

    TestScope scope{kTestServer};
    PlayerScreenState state;
};

} // namespace

class TestStreamRecovery : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};
    QStringList lines() const { return m_log->lines(); }
    int count(const QString &line) const { return int(lines().count(line)); }

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // --- A connection limit ---------------------------------------------------

    // The provider says 458 (or 429, or a refusal naming the limit): the open
    // and the check, nothing for 10 s, one retry, then the error view.
    void aLimitIsRetriedOnceAfterTenSeconds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("namesLimit");
        QTest::newRow("458") << 458 << true;
        QTest::newRow("429") << 429 << true;
        QTest::newRow("403 naming the limit") << 403 << true;
    }
    void aLimitIsRetriedOnceAfterTenSeconds()
    {
        QFETCH(int, status);
        QFETCH(bool, namesLimit);
        Screen s(StreamStatus::answered(status, namesLimit));
        s.scope.diagnostics.connections = AccountConnections{1, 1};
        const qint64 t0 = s.scope.scheduler.nowMs();
        s.failOpen();
        QCOMPARE(s.scope.diagnostics.checked, QStringList{s.url()});
        QCOMPARE(s.scope.diagnostics.checkedHeaders.first().value(QStringLiteral("User-Agent")),
                 QStringLiteral("IPTVSmartersPro"));
        QVERIFY(lines().contains(QStringLiteral("❌ ESTADO DEL CANAL: HTTP %1, límite de conexiones (%2)")
                                     .arg(status).arg(maskSecrets(s.url()))));
        QVERIFY(lines().contains(QStringLiteral("⚠️ Límite de conexiones de la cuenta. Un solo reintento en 10s...")));
        QVERIFY(!lines().contains(player_lines::kRetry.arg(1)));
        // Not the cut's 2 s reconnect, not the retry's 2 s.
        s.advance(9999);
        QCOMPARE(s.player().opens.size(), 1);
        s.advance(1);
        QCOMPARE(s.player().opens.size(), 2);
        QCOMPARE(s.player().opens.last().url, s.url());
        // The retry meets the limit too: the error view, once the retry's
        // fast-start window is over, and nothing more.
        QVERIFY(s.failUntilTheErrorView() >= 0);
        QVERIFY(s.scope.scheduler.nowMs() - t0 <= 16000);
        QCOMPARE(s.player().opens.size(), 2);
        QCOMPARE(s.scope.diagnostics.checked.size(), 2);
        QCOMPARE(s.state.errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(s.state.errorDetail(), kLimitText);
        QCOMPARE(s.state.errorConnections(), QStringLiteral("Conexiones en uso: 1 de 1"));
        QCOMPARE(s.scope.diagnostics.connectionQueries, 1);
        s.advance(120000);
        QCOMPARE(s.player().opens.size(), 2);
        QVERIFY(!s.state.supervisor().recovery().waitingForNetwork());
        // "Reintentar" is the user's: it opens at once, with a fresh budget.
        s.state.retryAfterError();
        QVERIFY(!s.state.hasError());
        QCOMPARE(s.state.errorDetail(), QString());
        QCOMPARE(s.state.errorConnections(), QString());
        QCOMPARE(s.player().opens.size(), 3);
    }

    // Playback that starts between two refusals begins the count anew.
    void playbackBetweenLimitsEarnsAnotherRetry()
    {
        Screen s(StreamStatus::answered(458, true));
        s.failOpen();
        s.advance(10000);
        QCOMPARE(s.player().opens.size(), 2);
        s.player().startPlayback();
        s.advance(60000);
        s.player().cut();
        s.advance(2000); // the cut's reconnect
        QCOMPARE(s.player().opens.size(), 3);
        s.advance(5000);
        s.failOpen();
        QCOMPARE(count(QStringLiteral("⚠️ Límite de conexiones de la cuenta. Un solo reintento en 10s...")), 2);
        QVERIFY(!s.state.hasError());
    }

    // --- Refusals and missing channels ----------------------------------------

    void refusalsShowTheirReasonAfterOneRetry_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("retryLine");
        const QString refused = QStringLiteral("⚠️ El proveedor rechazó el canal. Esperando 2s antes de reintentar (1/1)...");
        QTest::newRow("403") << 403 << QStringLiteral("El proveedor rechazó el canal (HTTP 403)") << refused;
        QTest::newRow("401") << 401 << QStringLiteral("El proveedor rechazó el canal (HTTP 401)") << refused;
        QTest::newRow("404") << 404 << QStringLiteral("El canal no está disponible en el proveedor") << refused;
        QTest::newRow("500: three retries, no reason") << 500 << QString() << player_lines::kRetry.arg(3);
    }
    void refusalsShowTheirReasonAfterOneRetry()
    {
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, retryLine);
        Screen s(StreamStatus::answered(status));
        QVERIFY(s.failUntilTheErrorView() >= 0);
        const int retries = status == 500 ? 3 : 1;
        QCOMPARE(s.player().opens.size(), 1 + retries);
        QCOMPARE(s.scope.diagnostics.checked.size(), 1 + retries);
        QVERIFY(lines().contains(QStringLiteral("❌ ESTADO DEL CANAL: HTTP %1 (%2)").arg(status).arg(maskSecrets(s.url()))));
        // The last retry's line counts against what this cause gets.
        QVERIFY2(lines().contains(retryLine), qPrintable(lines().join(QLatin1Char('\n'))));
        QCOMPARE(s.state.errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(s.state.errorDetail(), detail);
        QCOMPARE(s.state.errorConnections(), QString());
        QCOMPARE(s.scope.diagnostics.connectionQueries, 0);
    }

    // The retry waits 2 s from the failure, however long the check took; a
    // check still under way when another channel opens decides nothing.
    void theCheckTakesItsTime()
    {
        Screen s(StreamStatus::answered(500));
        s.scope.diagnostics.deferStatus = true;
        s.failOpen();
        s.advance(1500);
        QVERIFY(!lines().contains(player_lines::kRetry.arg(1)));
        s.scope.diagnostics.answerStatus();
        QCOMPARE(lines().last(), player_lines::kRetry.arg(1));
        s.advance(499);
        QCOMPARE(s.player().opens.size(), 1);
        s.advance(1);
        QCOMPARE(s.player().opens.size(), 2);

        s.advance(5000);
        s.failOpen();
        s.state.switcher().zapToNext(); // a switch starts before the provider answers
        s.scope.diagnostics.answerStatus();
        s.advance(3000);
        QCOMPARE(s.player().openedUrls().last(), s.scope.url(QStringLiteral("2")));
        QCOMPARE(s.player().opens.size(), 3);
        QVERIFY(!lines().contains(player_lines::kRetry.arg(2)));
    }

    // --- The network ------------------------------------------------------------

    // Every open fails and the portal does not answer: three retries, then
    // the error view says so and probes the portal every 5 s; when it answers
    // the channel opens by itself, with one line, and a fresh budget.
    void theErrorViewWaitsForTheNetwork()
    {
        Screen s(StreamStatus::unreachable(QStringLiteral("Network unreachable")));
        QVERIFY(s.failUntilTheErrorView() >= 0);
        QCOMPARE(s.player().opens.size(), 4);
        QCOMPARE(s.state.errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(s.state.errorDetail(), kNetworkText);
        QVERIFY(lines().contains(QStringLiteral("❌ ESTADO DEL CANAL: sin respuesta (Network unreachable) (%1)")
                                     .arg(maskSecrets(s.url()))));
        QVERIFY(s.state.supervisor().recovery().waitingForNetwork());
        s.advance(ReachabilityWatcher::kProbeIntervalMs * 6);
        QCOMPARE(s.scope.diagnostics.probed.size(), 6);
        QCOMPARE(s.scope.diagnostics.probed.first(), s.url());
        QCOMPARE(s.player().opens.size(), 4);
        QVERIFY(s.state.hasError());

        QSignalSpy errorChanged(&s.state, &PlayerScreenState::hasErrorChanged);
        s.scope.diagnostics.serverAnswers = true;
        const int before = int(lines().size());
        s.advance(ReachabilityWatcher::kProbeIntervalMs);
        QVERIFY(!s.state.hasError());
        QCOMPARE(errorChanged.size(), 1);
        QCOMPARE(s.player().opens.size(), 5);
        QCOMPARE(s.player().opens.last().url, s.url());
        const QStringList after = lines().mid(before);
        QCOMPARE(after.count(kNetworkBack), 1);
        QVERIFY(!after.contains(QStringLiteral("🔄 Reintentar: abriendo de nuevo el canal")));
        QVERIFY(s.state.showControls());
        QCOMPARE(s.state.supervisor().retryCount(), 0);
        // The old end clearing on the new open is no cut: one open only.
        QVERIFY(!after.contains(player_lines::kCut));
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 5);
        s.advance(60000);
        QCOMPARE(s.scope.diagnostics.probed.size(), 7);
    }

    // The system says the network is back: the probe runs then, not at its
    // turn. The error views of other causes do not wait for the network.
    void theSystemsWordHurriesTheReopen()
    {
        Screen s(StreamStatus::unreachable(QStringLiteral("Host unreachable")));
        QVERIFY(s.failUntilTheErrorView() >= 0);
        s.scope.diagnostics.serverAnswers = true;
        s.advance(1000);
        QCOMPARE(s.scope.diagnostics.probed.size(), 0);
        s.scope.reachability.setOnline(true);
        s.scope.scheduler.runPending();
        QCOMPARE(s.scope.diagnostics.probed.size(), 1);
        QVERIFY(!s.state.hasError());

        Screen other(StreamStatus::answered(404));
        QVERIFY(other.failUntilTheErrorView() >= 0);
        QVERIFY(!other.state.supervisor().recovery().waitingForNetwork());
        other.scope.diagnostics.serverAnswers = true;
        other.scope.reachability.setOnline(true);
        other.advance(60000);
        QCOMPARE(other.scope.diagnostics.probed.size(), 0);
        QVERIFY(other.state.hasError());
    }

    // --- A wake from suspend ------------------------------------------------------

    // The wall clock jumps ahead of the monotonic one: the channel reopens
    // at once (within one look of the clocks), not counted as a retry.
    void aWakeReopensAtOnce()
    {
        Screen s;
        s.player().startPlayback();
        s.advance(30000);
        s.player().fail(QStringLiteral("Failed to open"));
        QCOMPARE(s.state.supervisor().retryCount(), 1);
        s.scope.scheduler.jumpWallClock(45 * 60 * 1000);
        s.advance(WakeDetector::kLookIntervalMs);
        QCOMPARE(s.player().opens.size(), 2);
        QCOMPARE(s.player().opens.last().url, s.url());
        QCOMPARE(lines().last(), QStringLiteral("🔄 El equipo despertó de la suspensión (2700 s): reabriendo el canal"));
        QCOMPARE(s.state.supervisor().retryCount(), 1);
        // The retry that was pending stands down: the wake's open came first.
        s.advance(2000);
        QCOMPARE(s.player().opens.size(), 2);
        // The reopen has its fast-start window.
        s.failOpen();
        QCOMPARE(lines().last(), player_lines::kFastCompleted);
    }

    void aWakeInTheErrorViewOpensAgain()
    {
        Screen s(StreamStatus::answered(404));
        QVERIFY(s.failUntilTheErrorView() >= 0);
        const qsizetype opens = s.player().opens.size();
        s.scope.scheduler.jumpWallClock(10 * 60 * 1000);
        s.advance(WakeDetector::kLookIntervalMs);
        QVERIFY(!s.state.hasError());
        QCOMPARE(s.player().opens.size(), opens + 1);
        QCOMPARE(count(QStringLiteral("🔄 El equipo despertó de la suspensión (600 s): reabriendo el canal")), 1);
    }

    void aWakeLeavesAlone_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("a clock set back") << "back";
        QTest::newRow("a channel on a receiver") << "casting";
        QTest::newRow("a screen that is gone") << "gone";
    }
    void aWakeLeavesAlone()
    {
        QFETCH(QString, situation);
        Screen s;
        s.player().startPlayback();
        qint64 jump = 60000;
        if (situation == QLatin1String("back"))
            jump = -3600000;
        if (situation == QLatin1String("gone"))
            s.state.teardown();
        if (situation == QLatin1String("casting")) {
            s.scope.cast.setConnected(true);
            QVERIFY(s.state.isCasting());
        }
        const qsizetype opens = s.player().opens.size();
        s.scope.scheduler.jumpWallClock(jump);
        s.advance(5000);
        QCOMPARE(s.player().opens.size(), opens);
        QVERIFY(!lines().join(u'\n').contains(QStringLiteral("despertó")));
        if (situation == QLatin1String("gone"))
            QCOMPARE(s.scope.scheduler.pendingCount(), 0);
    }
};

QTEST_MAIN(TestStreamRecovery)
#include "tst_stream_recovery.moc"
