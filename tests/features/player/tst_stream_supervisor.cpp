// The stream supervisor alone: the first load and its libmpv configuration,
// soft opens, and the recovery rules, driven by a fake media player emitting
// typed events and by the manual clock.
#include "core/platform/log.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/log_guard.h"
#include "support/player_log_lines.h"
#include "support/player_parts.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvo;
using namespace orvo::test;

namespace {

// A supervisor of a mounted screen; `open` makes the first load with the
// address of channel `id` (none when empty) and lets it run.
struct Rig {
    // Enables the wake lock first, as the screen's start does, and then asks for the load; with
    // runFirstLoad false the set-up turn stays queued on the manual scheduler, so a test can look
    // at the supervisor before libmpv is configured or can install hooks on the player.
    explicit Rig(const QString &id = QStringLiteral("1"), bool runFirstLoad = true)
    {
        // As the screen's start: the wake lock is on (and has said, once,
        // whether a screensaver answers) before anything opens.
        scope.wakeLock().enable();
        // An empty id gives a null address, which configures the player but opens nothing.
        supervisor.loadStream(id.isEmpty() ? QString() : url(id));
        if (runFirstLoad)
            scope.scheduler.runPending();
    }
    // The player is the one the scope records as created; tests check `created.size()` to show
    // that only one is ever made.
    FakeMediaPlayer &player() { return *scope.player(); }
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    QString url(const QString &id) { return scope.url(id); }

    // Members initialise in declaration order, so scope must come before parts, and parts before
    // the two references into it.
    TestScope scope{kTestServer};
    PlayerParts parts{scope};
    MountedContext &mounted = parts.mounted;
    StreamSupervisor &supervisor = parts.supervisor;
};

// Counts only lines that equal the given text exactly, so a repeated log line can be told apart
// from one that appears once.
int countOf(const QStringList &lines, const QString &line) { return int(lines.count(line)); }

} // namespace

class TestStreamSupervisor : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};
    QStringList lines() const { return m_log->lines(); }
    // Takes the lines after the last occurrence of the marker; for {a, M, b, M, c} it returns {c}.
    // If the marker was never logged the result is empty, so comparisons fail instead of matching
    // earlier output.
    QStringList linesAfter(const QString &marker) const
    {
        const QStringList all = lines();
        const int at = int(all.lastIndexOf(marker));
        return at < 0 ? QStringList() : all.mid(at + 1);
    }

private slots:
    // Log capture starts and ends with each test, so every test sees only its own lines.
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // --- The first load ------------------------------------------------------

    void firstLoadConfiguresOnePlayerThenOpens()
    {
        // The set-up is held back so that the state before the configuring turn can be checked.
        Rig r(QStringLiteral("3"), false);
        // The player exists as soon as the load was asked for; its set-up
        // follows on the next turn.
        QCOMPARE(r.scope.created.size(), 1);
        QVERIFY(!r.supervisor.isPlayerInitialized());
        QVERIFY(!r.supervisor.hasVideoSurface());
        // The spy is attached before the pending turn runs, so the one surface emission is caught.
        QSignalSpy surface(&r.supervisor, &StreamSupervisor::videoSurfaceReady);
        r.scope.scheduler.runPending();
        QCOMPARE(r.player().properties, expectedEngineProperties());
        QCOMPARE(r.player().openedUrls(), QStringList{r.url("3")});
        const QMap<QString, QString> headers{{QStringLiteral("User-Agent"), QStringLiteral("IPTVSmartersPro")}};
        QCOMPARE(r.player().opens.first().headers, headers);
        QVERIFY(r.player().opens.first().play);
        QVERIFY(r.supervisor.isPlayerInitialized());
        QCOMPARE(surface.size(), 1);
        QCOMPARE(r.supervisor.lastPlayingUrl(), r.url("3"));
        // The first load refreshes the mounted screen once.
        QCOMPARE(r.mounted.refreshes, 1);
        QVERIFY(lines().contains(player_lines::kUrl + maskSecrets(r.url("3"))));
        // Later loads open on the same player.
        r.supervisor.loadStream(r.url("4"));
        QCOMPARE(r.player().openedUrls().last(), r.url("4"));
        QCOMPARE(linesAfter(player_lines::kUrl + maskSecrets(r.url("3"))),
                 (QStringList{"Soft Zapping: Abriendo nueva URL sin dispose", player_lines::kUrl + maskSecrets(r.url("4"))}));
        QCOMPARE(r.scope.created.size(), 1);
    }

    void withoutAddressThePlayerIsConfiguredButNothingOpens()
    {
        Rig r{QString()};
        // With no address the whole set-up of eighteen properties still runs.
        QCOMPARE(r.player().properties.size(), 18);
        QVERIFY(r.player().opens.isEmpty());
        QVERIFY(r.supervisor.isPlayerInitialized());
        QVERIFY(r.supervisor.lastPlayingUrl().isEmpty());
        // Listeners are installed all the same.
        QSignalSpy buffering(&r.supervisor, &StreamSupervisor::bufferingChanged);
        // Buffering is reported even though nothing was opened, which shows the listeners are in
        // place.
        r.player().setBuffering(true);
        QCOMPARE(lines().last(), QStringLiteral("⏳ BUFFERING: true"));
        QVERIFY(r.supervisor.buffering());
        QCOMPARE(buffering.size(), 1);
    }

    // The hook fails exactly one of the eighteen property sets. Row 3 failing gives rows 1–2
    // applied, rows 4–9 skipped and rows 10–18 applied: 2 + 9 = 11, and the load goes on. Row 12
    // failing gives rows 1–11 applied and the load ends.
    void propertyFailures_data()
    {
        QTest::addColumn<int>("failingRow");
        QTest::addColumn<int>("applied");
        QTest::addColumn<bool>("initialised");
        QTest::newRow("row 3: rest of the set-up skipped") << 3 << 2 + 9 << true;
        QTest::newRow("row 12: load ends") << 12 << 11 << false;
    }
    void propertyFailures()
    {
        QFETCH(int, failingRow);
        QFETCH(int, applied);
        QFETCH(bool, initialised);
        Rig r(QStringLiteral("1"), false);
        int row = 0;
        // Every property set goes through the hook; `row` counts the attempts, and returning false
        // makes only the chosen attempt fail.
        r.player().propertyHook = [&](const QString &, const QString &) { return ++row != failingRow; };
        r.scope.scheduler.runPending();
        QCOMPARE(r.player().properties.size(), applied);
        QCOMPARE(r.supervisor.isPlayerInitialized(), initialised);
        const QStringList logged = lines();
        const bool errorLogged = std::any_of(logged.begin(), logged.end(), [](const QString &l) {
            return l.startsWith(QLatin1String("Error configurando propiedades mpv: "));
        });
        // Only a failure within the first nine rows is logged as the configuration error.
        QCOMPARE(errorLogged, failingRow <= 9);
        QCOMPARE(r.player().opens.size(), initialised ? 1 : 0);
        QCOMPARE(r.supervisor.hasVideoSurface(), initialised);
        if (!initialised) {
            // No listeners; later loads never make a second player.
            r.player().fail(QStringLiteral("boom"));
            QVERIFY(!lines().contains(QStringLiteral("❌ ERROR EN STREAM: boom")));
            bool done = false;
            // The completion callback still runs, but nothing opens and no second player is made;
            // teardown still releases the one player.
            r.supervisor.loadStream(r.url("2"), [&] { done = true; });
            QVERIFY(done);
            QCOMPARE(r.scope.created.size(), 1);
            QVERIFY(r.player().opens.isEmpty());
            r.supervisor.releaseAtTeardown();
            QVERIFY(r.player().isReleased());
        }
    }

    // A property libmpv refuses changes nothing and stops nothing; it is
    // named in the log once, however often it is set.
    void rejectedPropertiesAreLoggedOnceAndSkipped()
    {
        Rig r(QStringLiteral("1"), false);
        r.player().rejects = {QStringLiteral("buffer-size"), QStringLiteral("cache")};
        r.scope.scheduler.runPending();
        QVERIFY(r.supervisor.isPlayerInitialized());
        // Two names are rejected but three fewer properties are counted, because one rejected name
        // is set more than once and is logged only once.
        QCOMPARE(r.player().properties.size(), 18 - 3);
        QCOMPARE(r.player().opens.size(), 1);
        QStringList rejected;
        for (const QString &l : lines()) {
            if (l.startsWith(QStringLiteral("⚠️ mpv rechazó la propiedad ")))
                rejected << l;
        }
        // The logged order follows the order of the set calls, not the order of the `rejects`
        // list.
        QCOMPARE(rejected, (QStringList{"⚠️ mpv rechazó la propiedad cache: property not found",
                                        "⚠️ mpv rechazó la propiedad buffer-size: property not found"}));
        QVERIFY(!lines().contains(QStringLiteral("Error configurando propiedades mpv: ")));
    }

    void leavingDuringTheFirstLoadEndsItSilently()
    {
        Rig r(QStringLiteral("1"), false);
        // The screen unmounts and teardown runs from inside the set-up, at the "profile" set; the
        // hook still returns true, so that set counts among the five applied.
        r.player().propertyHook = [&](const QString &name, const QString &) {
            if (name == QLatin1String("profile")) {
                // The screen goes while the set-up waits.
                r.mounted.context.setMounted(false);
                r.supervisor.releaseAtTeardown();
            }
            return true;
        };
        r.scope.scheduler.runPending();
        QVERIFY(r.player().isReleased());
        // Teardown happening in the middle of the set-up still releases the player exactly once.
        QCOMPARE(r.player().releaseCount, 1);
        QCOMPARE(r.player().properties.size(), 5); // nothing after the wait
        QVERIFY(r.player().opens.isEmpty());
        QVERIFY(!r.supervisor.isPlayerInitialized());
        QCOMPARE(r.mounted.refreshes, 0);
    }

    // Loads asked for before the set-up finishes are queued. After the first open they open in the
    // order asked, and their callbacks fire in that same order.
    void loadsDuringTheFirstLoadWaitForIt()
    {
        Rig r(QStringLiteral("1"), false);
        QStringList order;
        r.supervisor.loadStream(r.url("2"), [&] { order << QStringLiteral("second"); });
        r.supervisor.loadStream(r.url("3"), [&] { order << QStringLiteral("third"); });
        QVERIFY(r.player().opens.isEmpty());
        r.scope.scheduler.runPending();
        QCOMPARE(r.scope.created.size(), 1);
        QCOMPARE(r.player().openedUrls(), (QStringList{r.url("1"), r.url("2"), r.url("3")}));
        QCOMPARE(order, (QStringList{"second", "third"}));
    }

    // --- Supervision -----------------------------------------------------------

    void firstChannelHasNoFastStartWindow()
    {
        // On the first channel a cut is reported at once as a cut rather than being held for a
        // fast-start window. The reconnect fires at exactly 2000 ms, as the 1999/1 split shows.
        Rig r;
        r.player().startPlayback();
        r.player().cut();
        QCOMPARE(linesAfter(player_lines::kUrl + maskSecrets(r.url("1"))), (QStringList{player_lines::kCut}));
        r.advance(1999);
        QCOMPARE(r.player().opens.size(), 1);
        r.advance(1);
        QCOMPARE(r.player().opens.size(), 2);
        QCOMPARE(r.player().opens.last().headers.value(QStringLiteral("User-Agent")), QStringLiteral("IPTVSmartersPro"));
        // The reopen turns completed back to false inside the new window.
        QCOMPARE(linesAfter(player_lines::kCut), (QStringList{player_lines::kSameChannel, player_lines::kFastCompleted}));
    }

    void completedWhilePlayingIsAFalseAlarm()
    {
        Rig r;
        r.player().startPlayback();
        // A completed event while playing is ignored, and no reopen follows within 5 s.
        r.player().setCompleted(true);
        QCOMPARE(lines().last(), QStringLiteral("⏭️ Ignorando completed: reproducción aún activa (falso positivo)."));
        r.advance(5000);
        QCOMPARE(r.player().opens.size(), 1);
    }

    void reconnectIsDroppedWhenPlaybackResumed()
    {
        Rig r;
        // The cut schedules a reconnect for 2000 ms later; playback starting at 1000 ms cancels
        // it.
        r.player().cut();
        r.advance(1000);
        r.player().startPlayback();
        r.advance(1000);
        QCOMPARE(r.player().opens.size(), 1);
        QVERIFY(!lines().contains(player_lines::kSameChannel));
    }

    // The window is compared in whole seconds, so 4999 ms still counts as 4 s and is inside it; an
    // error is ignored only at 4 s and 4.999 s, not at 5 s.
    void fastStartWindowInWholeSeconds_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("ignored");
        QTest::newRow("4 s") << 4000 << true;
        QTest::newRow("4.999 s") << 4999 << true;
        QTest::newRow("5 s") << 5000 << false;
    }
    void fastStartWindowInWholeSeconds()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, ignored);
        Rig r;
        r.player().startPlayback();
        r.player().cut();
        r.advance(2000); // reconnect: the window starts here
        QCOMPARE(r.player().opens.size(), 2);
        r.advance(afterMs);
        // The raw message carries the address; the logged stream error shows it masked.
        r.player().fail(QStringLiteral("Failed to open ") + r.url("1"));
        QCOMPARE(lines().contains(player_lines::kFastError), ignored);
        QCOMPARE(lines().contains(player_lines::kRetry.arg(1)), !ignored);
        QVERIFY(lines().contains(QStringLiteral("❌ ERROR EN STREAM: Failed to open ") + maskSecrets(r.url("1"))));
        // A completed event at the same moment is judged the same way.
        const int fastCompleted = countOf(lines(), player_lines::kFastCompleted);
        r.player().setCompleted(true);
        QCOMPARE(countOf(lines(), player_lines::kFastCompleted), fastCompleted + (ignored ? 1 : 0));
        QCOMPARE(lines().last() == player_lines::kCut, !ignored);
    }

    // Any failure that is not the audio's counts as a network error, whatever
    // its message says.
    void fourErrorsGiveThreeRetriesThenTheErrorView_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("network") << int(PlayerError::Kind::Network) << QStringLiteral("Failed to open URL");
        QTest::newRow("other") << int(PlayerError::Kind::Other) << QStringLiteral("[vo] audio sync lost");
    }
    // Each failure logs retry i and reopens 2000 ms later. The extra 5000 ms then leaves that
    // reopen's window, so the next failure counts as a new error instead of being ignored.
    void fourErrorsGiveThreeRetriesThenTheErrorView()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        Rig r;
        const auto fail = [&] { r.player().fail(message, PlayerError::Kind(kind)); };
        for (int i = 1; i <= 3; ++i) {
            fail();
            QCOMPARE(lines().last(), player_lines::kRetry.arg(i));
            QCOMPARE(r.supervisor.retryCount(), i);
            r.advance(2000);
            QCOMPARE(r.player().opens.size(), 1 + i);
            QVERIFY(lines().contains(player_lines::kRetryReopen));
            r.advance(5000); // past the retry's window
        }
        QVERIFY(!r.supervisor.hasError());
        const int refreshes = r.mounted.refreshes;
        // The fourth failure shows the error view with the connection message and one more
        // refresh, does not turn audio off, and schedules no further open, even after 60 s.
        fail();
        QVERIFY(r.supervisor.hasError());
        QCOMPARE(r.supervisor.errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(r.mounted.refreshes, refreshes + 1);
        QCOMPARE(countOf(lines(), player_lines::kRetryReopen), 3);
        QVERIFY(!r.supervisor.audioDisabled());
        r.advance(60000);
        QCOMPARE(r.player().opens.size(), 4);
    }

    // Because playback starting resets the count, the next failure is numbered 1 again: two
    // retry-1 lines and no retry-2 line.
    void playbackStartResetsTheRetryCount()
    {
        Rig r;
        r.player().fail(QStringLiteral("Failed to open URL"));
        r.advance(2000);
        r.player().startPlayback();
        QCOMPARE(r.supervisor.retryCount(), 0);
        r.player().cut();
        r.advance(5000);
        r.player().fail(QStringLiteral("Failed to open URL"));
        QCOMPARE(countOf(lines(), player_lines::kRetry.arg(1)), 2);
        QVERIFY(!lines().contains(player_lines::kRetry.arg(2)));
    }

    void audioErrorSwitchesToVideoOnly()
    {
        Rig r;
        r.player().startPlayback();
        // An error of kind Audio switches to video only, with no retry and no change to the retry
        // count.
        r.player().fail(QStringLiteral("Could not open AUDIO DEVICE"), PlayerError::Kind::Audio);
        QCOMPARE(lines().last(), QStringLiteral(
            "⚠️ Error de audio detectado. Activando modo \"Solo Video\" en próxima reconexión."));
        QVERIFY(r.supervisor.audioDisabled());
        // At once on the stream that plays: a dead audio output would keep
        // libmpv from ever reporting the end of a cut.
        QCOMPARE(r.player().calls.last(), QStringLiteral("audio no"));
        r.advance(5000);
        QCOMPARE(r.player().opens.size(), 1); // no retry
        QCOMPARE(r.supervisor.retryCount(), 0);
        // Every new track list turns audio off at once.
        r.player().emitTracks();
        QCOMPARE(r.player().calls.last(), QStringLiteral("audio no"));
        // A reconnect turns it off again 500 ms after the reopen.
        r.player().cut();
        r.advance(2000);
        QCOMPARE(r.player().calls.last(), QStringLiteral("open ") + r.url("1"));
        r.advance(500);
        QCOMPARE(r.player().calls.last(), QStringLiteral("audio no"));
        QCOMPARE(lines().last(), QStringLiteral("🔇 Audio desactivado por inestabilidad (solo video)."));
        // So does a retry.
        r.advance(5000);
        r.player().fail(QStringLiteral("Failed to open URL"));
        r.advance(2000);
        QCOMPARE(r.player().calls.last(), QStringLiteral("open ") + r.url("1"));
        r.advance(500);
        QCOMPARE(r.player().calls.last(), QStringLiteral("audio no"));
        // The next channel's open starts with sound again.
        r.supervisor.enableAudio();
        QVERIFY(!r.supervisor.audioDisabled());
    }

    // An error whose text speaks of audio is not an audio error unless the
    // player says so: the kind decides.
    void theKindDecidesNotTheMessage()
    {
        Rig r;
        // Text that mentions audio still counts as a network error when the kind says Network.
        r.player().fail(QStringLiteral("Failed to open audio.example/1.ts"), PlayerError::Kind::Network);
        QCOMPARE(lines().last(), player_lines::kRetry.arg(1));
        QVERIFY(!r.supervisor.audioDisabled());
    }

    void theSwitchGateSilencesErrorsAndEnds()
    {
        Rig r;
        r.player().startPlayback();
        // beginSwitch clears the retry count. Errors and cuts during a switch log nothing, change
        // nothing and schedule no reopen, even after endSwitch.
        r.supervisor.beginSwitch();
        QCOMPARE(r.supervisor.retryCount(), 0);
        const int before = int(lines().size());
        r.player().fail(QStringLiteral("Failed to open URL"));
        r.player().cut();
        r.player().fail(QStringLiteral("audio device"), PlayerError::Kind::Audio);
        QCOMPARE(lines().mid(before), QStringList());
        QVERIFY(!r.supervisor.audioDisabled());
        r.player().startPlayback();
        r.supervisor.endSwitch();
        r.advance(5000);
        QCOMPARE(r.player().opens.size(), 1);
        r.player().fail(QStringLiteral("Failed to open URL"));
        // After the switch, failures are handled normally again, starting at retry 1.
        QCOMPARE(lines().last(), player_lines::kRetry.arg(1));
    }

    void bufferingIsLoggedAndReported()
    {
        Rig r;
        QSignalSpy changed(&r.supervisor, &StreamSupervisor::bufferingChanged);
        r.player().setBuffering(true);
        QVERIFY(r.supervisor.buffering());
        QCOMPARE(lines().last(), QStringLiteral("⏳ BUFFERING: true"));
        r.player().setBuffering(false);
        QVERIFY(!r.supervisor.buffering());
        QCOMPARE(lines().last(), QStringLiteral("⏳ BUFFERING: false"));
        QCOMPARE(changed.size(), 2);
        // The second emission carries false, matching the state read back.
        QCOMPARE(changed.at(1).at(0).toBool(), false);
    }

    void playbackKeepsTheScreenAwake()
    {
        Rig r;
        // Playback starting turns the wake lock back on after something else turned it off, and
        // ends the opening state.
        r.scope.wakeLock().disable();
        r.player().startPlayback();
        QVERIFY(r.scope.wakeLock().isEnabled());
        QVERIFY(!r.supervisor.isOpening());
    }

    // An address that answers HTTP 500 at once: every open fails right away
    // (error and end), always inside the window of the reopen before it.
    void deadChannelReachesTheErrorViewAfterThreeRetries()
    {
        Rig r;
        // The support helper makes every open fail at once and returns the clock time at which the
        // predicate turned true, or a negative value if it never did.
        const qint64 errorAt = failEveryOpen(r.scope, r.player(), 0, [&] { return r.supervisor.hasError(); });
        QVERIFY2(errorAt >= 0, "the dead channel never reached the error view");
        QVERIFY2(errorAt < 25000, qPrintable(QString::number(errorAt)));
        QStringList retries;
        for (const QString &l : lines()) {
            if (l.startsWith(QStringLiteral("⚠️ Error de red.")))
                retries.append(l);
        }
        QCOMPARE(retries, (QStringList{player_lines::kRetry.arg(1), player_lines::kRetry.arg(2), player_lines::kRetry.arg(3)}));
        // Once the error view is shown, no further opens happen.
        const qsizetype opens = r.player().opens.size();
        r.advance(60000);
        QCOMPARE(r.player().opens.size(), opens);
    }

    // An end inside the window is logged as a fast completion and looked at again when the window
    // closes, 5000 ms after the reopen. At that point it counts as a cut, and the reconnect 2000
    // ms later makes the third open.
    void anEndInsideTheWindowIsLookedAtWhenItCloses()
    {
        Rig r;
        r.player().startPlayback();
        r.player().cut();
        r.advance(2000); // reconnect opens; the window starts
        r.player().cut(); // the reopened stream ends at once
        QCOMPARE(lines().last(), player_lines::kFastCompleted);
        r.advance(4999);
        QCOMPARE(countOf(lines(), player_lines::kCut), 1);
        r.advance(1);
        QCOMPARE(countOf(lines(), player_lines::kCut), 2);
        r.advance(2000);
        QCOMPARE(r.player().opens.size(), 3);
    }

    void theLateLookStandsDownWhenPlaybackStarted()
    {
        Rig r;
        r.player().startPlayback();
        r.player().cut();
        r.advance(2000);
        r.player().fail(QStringLiteral("Failed to open URL"));
        // Playback starting stands down the check at the end of the window; a later pause is not
        // taken as an end, so no retry follows.
        r.player().startPlayback();
        r.player().setPlaying(false); // a pause, not an end
        r.advance(10000);
        QCOMPARE(r.player().opens.size(), 2);
        QVERIFY(!lines().contains(player_lines::kRetry.arg(1)));
    }

    // The screen's teardown order is: unmount, drop the player subscriptions, cancel scheduled
    // work, then release. The pending reconnect is gone and the player is released once.
    void nothingRunsOnceTheScreenIsGone()
    {
        Rig r;
        r.player().cut(); // a reconnect is pending
        r.mounted.context.setMounted(false);
        r.supervisor.cancelPlayerSubscriptions();
        r.mounted.context.cancelAll();
        r.supervisor.releaseAtTeardown();
        QCOMPARE(r.player().releaseCount, 1);
        QCOMPARE(r.scope.scheduler.pendingCount(), 0);
        r.advance(60000);
        QCOMPARE(r.player().opens.size(), 1);
    }
};

// The `.moc` include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestStreamSupervisor)
#include "tst_stream_supervisor.moc"
