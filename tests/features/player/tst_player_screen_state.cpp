// The player screen's facade without a window: the start sequence and the
// teardown, which span every part; how the parts are wired (a zap shows the
// controls, a switch while casting goes to the receiver, buffering pauses
// discovery); the routing of keys and back requests; the view's properties.
// Each part's own rules are tested with the part.
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/log_guard.h"
#include "support/player_log_lines.h"
#include "support/test_scope.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace orvo;
using namespace orvo::test;

namespace {

// One player screen over five channels ("1".."5"), started on `index`.
struct Screen {
    // Builds `count` channels and installs a fresh state into this Screen's own scope. An `index`
    // below zero skips start(), so a test can call begin() with its own arguments. With
    // `runFirstLoad` false the first load stays queued on the manual scheduler, and the test can
    // look at the state between start() and the player's set-up.
    explicit Screen(int index = 0, int count = 5, bool runFirstLoad = true)
    {
        list = TestScope::channels(count);
        state = std::make_unique<PlayerScreenState>();
        scope.install(*state);
        // Focus targets are appended in the order requested, so tests compare the whole sequence;
        // for example, a normal start yields {"video", "ui"} once the first load has run.
        QObject::connect(state.get(), &PlayerScreenState::focusRequested,
                         [this](const QString &t) { focus.append(t); });
        if (index >= 0)
            begin(TestScope::args(list.value(index), list), runFirstLoad);
    }
    // start() only queues the first load; runPending() runs it at once. Leaving it queued is how
    // the tests reach the moments before set-up, such as a teardown that comes before it.
    void begin(const QVariant &args, bool runFirstLoad = true)
    {
        state->start(args);
        if (runFirstLoad)
            scope.scheduler.runPending();
    }
    // Dereferences the scope's fake without a check, so it is only valid once start() has created
    // a player.
    FakeMediaPlayer &player() { return *scope.player(); }
    // Only this call moves the manual clock. Every timer of the screen, including switch pauses,
    // retries and the controls' hide, fires through it.
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    QString url(int index) { return scope.url(list.value(index).streamId); }

    // Each Screen owns its own scope, so two Screens never share a scheduler or fakes. Members are
    // destroyed in reverse order, so `state` goes before `scope` and its teardown still finds the
    // fakes alive.
    TestScope scope{kTestServer};
    LiveStreamList list;
    std::unique_ptr<PlayerScreenState> state;
    // Every target passed to focusRequested, in order. Tests clear it before the step they check.
    QStringList focus;
};

} // namespace

// Each private slot is one test. init() and cleanup() bracket every test with the log guard, so
// `lines()` only holds that test's output.
class PlayerScreenStateTest : public QObject
{
    Q_OBJECT

private:
    PasswordFreeLog m_log{TestScope::kPassword};
    QStringList lines() const { return m_log->lines(); }
    // Returns the lines after the last occurrence of `marker`, or none if it never appears. For
    // example, {a, M, b, M, c} gives {c}, which lets a test ignore everything logged before its
    // last step.
    QStringList linesAfter(const QString &marker) const
    {
        const QStringList all = lines();
        const int at = int(all.lastIndexOf(marker));
        return at < 0 ? QStringList() : all.mid(at + 1);
    }

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // --- Start and end -------------------------------------------------------

    void startOpensTheChosenChannelOnOneConfiguredPlayer()
    {
        // Starts on index 2 with the first load still queued, so the checks below see the state
        // before set-up and then after it.
        Screen s(2, 5, false);
        QSignalSpy playerChanged(s.state.get(), &PlayerScreenState::playerChanged);
        // The player exists as soon as start() returns; its set-up follows.
        QVERIFY(s.state->mounted());
        // Exactly one player is created by start() itself, before any set-up property is applied
        // or any URL is opened.
        QCOMPARE(s.scope.created.size(), 1);
        QVERIFY(!s.state->isPlayerInitialized());
        QVERIFY(!s.state->player());
        QVERIFY(!s.state->hasOpened());
        QVERIFY(s.state->showControls());
        QCOMPARE(s.state->channelCount(), 5);
        QCOMPARE(s.state->channels()->rowCount(), 5);
        QCOMPARE(s.focus, QStringList{QStringLiteral("video")});
        QVERIFY(s.scope.wakeLock().isEnabled());
        // The Cast session listener ran with no session and nothing opened yet.
        QVERIFY(lines().contains(QStringLiteral(
            "CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local.")));

        // Running the queued load applies the engine properties, opens url(2) once, and emits
        // playerChanged exactly once.
        s.scope.scheduler.runPending();
        QCOMPARE(s.player().properties, expectedEngineProperties());
        QCOMPARE(s.player().openedUrls(), QStringList{s.url(2)});
        QVERIFY(s.state->isPlayerInitialized());
        QCOMPARE(playerChanged.size(), 1);
        QCOMPARE(s.state->player(), static_cast<QObject *>(&s.player()));
        QVERIFY(s.state->hasOpened());
        QCOMPARE(s.state->currentIndex(), 2);
        QCOMPARE(s.state->channelName(), QStringLiteral("Canal 3"));
        QCOMPARE(s.focus, (QStringList{"video", "ui"}));
        QVERIFY(lines().contains(player_lines::kUrl + maskSecrets(s.url(2))));
        // The controls hide 3 s after the start.
        s.advance(3000);
        QVERIFY(!s.state->showControls());
    }

    void withoutProvidersNothingStarts()
    {
        // This state is never installed into a scope, so start() has nothing to mount on. The
        // teardown that follows must also stay silent, leaving the log empty.
        PlayerScreenState state;
        state.start(TestScope::args(TestScope::channel("1"), {}));
        QVERIFY(!state.mounted());
        state.teardown();
        QVERIFY(m_log->lines().isEmpty());
    }

    void leavingBeforeTheFirstLoadRanReleasesThePlayerSilently()
    {
        // Tearing down while the first load is still queued: the following 10 s must show that no
        // late task sets properties or opens the stream, and the player is still released.
        Screen s(0, 5, false);
        s.state->teardown();
        s.advance(10000);
        QVERIFY(s.player().isReleased());
        QVERIFY(s.player().properties.isEmpty());
        QVERIFY(s.player().opens.isEmpty());
        QCOMPARE(lines().last(), player_lines::kDisposed);
    }

    void leavingDuringTheFirstLoadEndsItSilently()
    {
        Screen s(0, 5, false);
        QSignalSpy refreshed(s.state.get(), &PlayerScreenState::refreshed);
        // The hook tears the screen down at the moment the "profile" property is set, which stands
        // for leaving while the set-up is in progress. It returns true for every property.
        s.player().propertyHook = [&](const QString &name, const QString &) {
            if (name == QLatin1String("profile"))
                s.state->teardown(); // the screen goes while the set-up waits
            return true;
        };
        s.scope.scheduler.runPending();
        QVERIFY(s.player().isReleased());
        // A single release proves that the teardown and the interrupted set-up do not both release
        // the player.
        QCOMPARE(s.player().releaseCount, 1);
        QCOMPARE(s.player().properties.size(), 5); // nothing after the wait
        QVERIFY(s.player().opens.isEmpty());
        QVERIFY(!s.state->isPlayerInitialized());
        QCOMPARE(lines().last(), player_lines::kDisposed);
        // The refresh count is taken at teardown. Ten more seconds must add none, so no timer of
        // the set-up survives.
        const int refreshesAtTeardown = int(refreshed.size());
        s.advance(10000);
        QCOMPARE(refreshed.size(), refreshesAtTeardown);
        QCOMPARE(lines().last(), player_lines::kDisposed);
    }

    void teardownRunsInOrderAndLeavesNothingBehind()
    {
        // Starts playing, then stacks a pending reconnect, a pending zap and an active cast before
        // a single teardown. That teardown must clear all of them: release is the player's last
        // call, casting ends, the wake lock is off and no scheduled task is left.
        Screen s;
        s.player().startPlayback();
        s.player().cut(); // a reconnect is pending
        QVERIFY(lines().contains(player_lines::kCut));
        s.state->switcher().zapToNext(); // and a switch
        s.scope.cast.setConnected(true); // and casting
        QVERIFY(s.state->isCasting());
        s.state->teardown();
        QCOMPARE(lines().last(), player_lines::kDisposed);
        QCOMPARE(s.player().calls.last(), QStringLiteral("release"));
        QVERIFY(!s.state->isCasting());
        QVERIFY(!s.state->mounted());
        QVERIFY(!s.scope.wakeLock().isEnabled());
        QCOMPARE(s.scope.scheduler.pendingCount(), 0);
        // Nothing of the screen answers any more.
        const int opens = int(s.player().opens.size());
        s.player().fail(QStringLiteral("late"));
        s.player().setBuffering(true);
        s.scope.cast.setConnected(false);
        s.scope.lifecycle().setState(AppLifecycle::State::Paused);
        s.scope.lifecycle().setState(AppLifecycle::State::Resumed);
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Escape));
        QVERIFY(!s.state->handleRootKey(Qt::Key_Right)); // a zap
        s.state->handleBack();
        s.advance(60000);
        QCOMPARE(s.player().opens.size(), opens);
        QCOMPARE(lines().last(), player_lines::kDisposed);
        QCOMPARE(s.player().releaseCount, 1);
    }

    void destroyingTheStateTearsDown()
    {
        Screen s;
        FakeMediaPlayer *player = &s.player();
        // Resetting the unique_ptr runs the destructor, which must tear down just as teardown()
        // does and destroy the player with it.
        QSignalSpy destroyed(player, &QObject::destroyed);
        s.state.reset();
        QCOMPARE(lines().last(), player_lines::kDisposed);
        QCOMPARE(destroyed.size(), 1); // owned by the screen
    }

    // --- How the parts work together ---------------------------------------------

    void zapShowsTheControlsAndFocusesTheOverlay()
    {
        // Waits out the 3 s hide first, so that a zap visibly brings the controls back.
        Screen s(2);
        s.advance(3000);
        QVERIFY(!s.state->showControls());
        s.focus.clear();
        QSignalSpy index(s.state.get(), &PlayerScreenState::currentIndexChanged);
        QSignalSpy name(s.state.get(), &PlayerScreenState::channelNameChanged);
        s.state->switcher().zapToPrevious();
        QVERIFY(s.state->showControls());
        QCOMPARE(s.state->currentIndex(), 1);
        QCOMPARE(index.size(), 1);
        QCOMPARE(name.size(), 1);
        // The overlay's focus request is deferred; running the pending tasks delivers it as "ui".
        s.scope.scheduler.runPending();
        QCOMPARE(s.focus, QStringList{"ui"});
        // The switch opens 500 ms after the zap. The controls then stay up until 3000 ms after the
        // zap: 500 + 2499 = 2999 still shows them, and 1 ms more hides them.
        s.advance(500);
        QCOMPARE(s.player().openedUrls().last(), s.url(1));
        s.advance(2499);
        QVERIFY(s.state->showControls());
        s.advance(1);
        QVERIFY(!s.state->showControls());
    }

    void zapWhileCastingSendsTheChannelToTheReceiver()
    {
        // While casting, a zap loads the receiver instead of the local player. The single local
        // open is the one from start, yet the supervisor still records url(1) as last playing. The
        // receiver gets exactly one more load, and the navigator shows one message.
        Screen s;
        QSignalSpy message(&s.scope.navigator(), &Navigator::messageRequested);
        s.scope.cast.setConnected(true);
        const int loadsAtConnect = int(s.scope.cast.loads.size());
        s.state->switcher().zapToNext();
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 1); // the local player stays stopped
        QCOMPARE(s.state->supervisor().lastPlayingUrl(), s.url(1));
        QCOMPARE(s.scope.cast.loads.size(), loadsAtConnect + 1);
        QCOMPARE(s.scope.cast.loads.last().title, QStringLiteral("Canal 2"));
        QCOMPARE(message.size(), 1);
        QCOMPARE(message.first().at(0).toString(), QStringLiteral("Reproduciendo Canal 2 en TV"));
        // A receiver that cannot load ends casting.
        s.scope.cast.loadError = QStringLiteral("receptor ocupado");
        s.state->switcher().zapToNext();
        QCOMPARE(lines().last(), QStringLiteral("CAST: Error load: receptor ocupado"));
        QVERIFY(!s.state->isCasting());
    }

    // The panel's stop request belongs to the Cast session, not to a screen:
    // a player opened after the one whose stop button was pressed still
    // ignores the first connected report, once.
    void stopRequestOutlivesTheScreen()
    {
        // `endAnswers` false keeps the fake from ever reporting the session's end. castStop()
        // followed by teardown therefore leaves the stop request standing in the cast fake, beyond
        // this screen.
        Screen s;
        s.scope.cast.setConnected(true);
        QVERIFY(s.state->isCasting());
        s.scope.cast.endAnswers = false; // the session's end is never reported
        s.state->castStop();
        s.state->teardown();
        QVERIFY(s.scope.cast.stopRequested());

        // A bare state installed into the same scope, so that it meets the same cast fake and its
        // pending stop request.
        PlayerScreenState next;
        s.scope.install(next);
        next.start(TestScope::args(s.list[1], s.list));
        s.scope.scheduler.runPending();
        QVERIFY(!next.isCasting()); // the report at start was the one ignored
        QVERIFY(!s.scope.cast.stopRequested());
        // A second connected report is no longer ignored: the request was used up by the first
        // one, exactly once.
        s.scope.cast.setConnected(true);
        QVERIFY(next.isCasting());
        next.teardown();
    }

    void carouselSelection()
    {
        Screen s;
        // Down on the video opens the mini guide.
        s.state->handleVideoKey(Qt::Key_Down); // guide open
        QVERIFY(s.state->showMiniGuide());
        // The channel already playing: the guide stays open.
        s.state->selectChannel(0);
        QVERIFY(s.state->showMiniGuide());
        // Another one: guide hidden, opened 500 ms later, guide back for 5 s.
        s.focus.clear();
        // Timeline from the selection: the guide hides at once and the open follows at 500 ms,
        // bringing the guide back. The switch flag clears 2000 ms later. At 3500 ms, which is 3000
        // ms after the open, the controls and the guide hide together.
        s.state->selectChannel(3);
        QCOMPARE(s.state->currentIndex(), 3);
        QVERIFY(!s.state->showMiniGuide());
        QVERIFY(s.state->supervisor().isSwitchingChannel());
        s.advance(500);
        QCOMPARE(s.player().openedUrls().last(), s.url(3));
        QVERIFY(s.state->showMiniGuide());
        QVERIFY(s.focus.isEmpty()); // the guide is shown: no overlay focus
        s.advance(2000);
        QVERIFY(!s.state->supervisor().isSwitchingChannel());
        QVERIFY(s.state->showMiniGuide());
        // The controls hide 3 s after the open, and the guide with them.
        s.advance(1000);
        QVERIFY(!s.state->showControls());
        QVERIFY(!s.state->showMiniGuide());
    }

    void carouselSelectionWhileCasting()
    {
        // While casting, a carousel pick goes to the receiver, the guide closes, and focus moves
        // to "overlay" once the deferred request runs. Three seconds later the local player has
        // still only the open from start.
        Screen s;
        s.scope.cast.setConnected(true);
        s.focus.clear();
        s.state->selectChannel(2);
        // The cast log line is second to last, because one more line follows the send.
        QCOMPARE(lines().at(lines().size() - 2), QStringLiteral("Modo Cast: Enviando canal a TV: Canal 3"));
        QCOMPARE(s.scope.cast.loads.last().title, QStringLiteral("Canal 3"));
        QVERIFY(!s.state->showMiniGuide());
        s.scope.scheduler.runPending();
        QCOMPARE(s.focus, QStringList{"overlay"});
        s.advance(3000);
        QCOMPARE(s.player().opens.size(), 1);
    }

    void bufferingIsShownAndPausesDiscovery()
    {
        // Buffering on stops cast discovery once, and buffering off starts it once. Each change of
        // the flag emits bufferingChanged, two in all.
        Screen s;
        QSignalSpy changed(s.state.get(), &PlayerScreenState::bufferingChanged);
        s.player().setBuffering(true);
        QVERIFY(s.state->buffering());
        QCOMPARE(lines().last(), QStringLiteral("⏳ BUFFERING: true"));
        QCOMPARE(s.scope.cast.discoveryStops, 1);
        s.player().setBuffering(false);
        QVERIFY(!s.state->buffering());
        QCOMPARE(s.scope.cast.discoveryStarts, 1);
        QCOMPARE(changed.size(), 2);
    }

    void theErrorViewIsShownOnce()
    {
        // Four failures, 7 s apart, use up the first open and its three retries and reach the
        // error view. Both change signals fire once, not once per failure.
        Screen s;
        QSignalSpy errorShown(s.state.get(), &PlayerScreenState::hasErrorChanged);
        QSignalSpy messageShown(s.state.get(), &PlayerScreenState::errorMessageChanged);
        for (int i = 0; i < 4; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            s.advance(7000);
        }
        QVERIFY(s.state->hasError());
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(errorShown.size(), 1);
        QCOMPARE(messageShown.size(), 1);
        // No key of the player is acted on in the error state.
        QVERIFY(!s.state->handleRootKey(Qt::Key_Right));
        QVERIFY(!s.state->handleVideoKey(Qt::Key_Down));
        QCOMPARE(s.state->currentIndex(), 0);
    }

    // --- View properties -------------------------------------------------------------

    void layoutConditions_data()
    {
        // At width 800 a height of 349 is compact and 350 is not, which places the compact
        // boundary between them for these sizes. Only 1280x720 counts as a television layout.
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("compact");
        QTest::newRow("1280x720") << QSizeF(1280, 720) << true << false;
        QTest::newRow("800x500") << QSizeF(800, 500) << false << false;
        QTest::newRow("800x349") << QSizeF(800, 349) << false << true;
        QTest::newRow("800x350") << QSizeF(800, 350) << false << false;
    }
    void layoutConditions()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, tv);
        QFETCH(bool, compact);
        PlayerScreenState state;
        QSignalSpy tvChanged(&state, &PlayerScreenState::televisionLayoutChanged);
        QSignalSpy compactChanged(&state, &PlayerScreenState::isCompactChanged);
        // Setting the same size twice must not emit again: the change signals fire only when a
        // value actually changes.
        state.setViewSize(size.width(), size.height());
        QCOMPARE(state.televisionLayout(), tv);
        QCOMPARE(state.isCompact(), compact);
        QCOMPARE(tvChanged.size(), tv ? 1 : 0);
        QCOMPARE(compactChanged.size(), compact ? 1 : 0);
        state.setViewSize(size.width(), size.height());
        QCOMPARE(tvChanged.size() + compactChanged.size(), (tv ? 1 : 0) + (compact ? 1 : 0));
    }

    // --- Keys and back -----------------------------------------------------------------

    void keysReachTheSwitcherThroughTheOverlays()
    {
        // Starting on index 1, Right zaps to 2 and Left back to 1. Autorepeat presses (second
        // argument true) are never consumed and move nothing on any of the three key paths.
        Screen s(1);
        QVERIFY(s.state->handleRootKey(Qt::Key_Right));
        QCOMPARE(s.state->currentIndex(), 2);
        QVERIFY(s.state->handleRootKey(Qt::Key_Left));
        QCOMPARE(s.state->currentIndex(), 1);
        // Held keys are never acted on.
        for (int i = 0; i < 10; ++i) {
            QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Right, true));
            QVERIFY(!s.state->handleRootKey(Qt::Key_Right, true));
            QVERIFY(!s.state->handleVideoKey(Qt::Key_Down, true));
        }
        QCOMPARE(s.state->currentIndex(), 1);
        QVERIFY(!s.state->showMiniGuide());
    }

    void applicationWideHandlerRestartsTimers()
    {
        // Opens the guide and waits 2500 ms, then presses a key the player does not consume. Key A
        // returns false yet still restarts the hide timers: 2999 ms after the press (5499 ms after
        // start) both are still shown, and hiding comes at exactly 3000 ms.
        Screen s;
        s.state->overlay().openMiniGuide();
        s.advance(2500);
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_A));
        s.advance(2999);
        QVERIFY(s.state->showControls());
        QVERIFY(s.state->showMiniGuide());
        s.advance(1);
        QVERIFY(!s.state->showControls());
    }

    void escapeLeavesFullScreenOnlyAfterThePlayerToggled()
    {
        // Full screen set from outside the player leaves Escape unconsumed and makes no window
        // calls. Only a full screen that the player toggled itself is left on Escape.
        Screen s;
        // Full screen by other means: Escape is not the player's.
        s.scope.windows.fullScreen = true;
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Escape));
        QVERIFY(s.scope.windows.calls.isEmpty());
        s.scope.windows.fullScreen = false;
        s.state->toggleFullScreen();
        QVERIFY(s.state->isFullScreen());
        // Through the application-wide filter, as a real key press arrives.
        QWindow window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QVERIFY(!s.state->isFullScreen());
        QVERIFY(!s.scope.windows.fullScreen);
        QCOMPARE(s.scope.windows.calls.last(), QStringLiteral("center"));
        // Normal window: Escape does nothing.
        s.scope.windows.calls.clear();
        QVERIFY(!s.state->handleHardwareKeyEvent(Qt::Key_Escape));
        QVERIFY(s.scope.windows.calls.isEmpty());
    }

    void f11TogglesFullScreen()
    {
        // F11 is consumed both ways and mirrors the fake window's state. Leaving full screen ends
        // with a "center" call.
        Screen s;
        QVERIFY(s.state->handleHardwareKeyEvent(Qt::Key_F11));
        QVERIFY(s.state->isFullScreen());
        QVERIFY(s.scope.windows.fullScreen);
        QVERIFY(s.state->handleHardwareKeyEvent(Qt::Key_F11));
        QVERIFY(!s.state->isFullScreen());
        QVERIFY(!s.scope.windows.fullScreen);
        QCOMPARE(s.scope.windows.calls.last(), QStringLiteral("center"));
    }

    void backHidesTheOverlaysThenLeaves()
    {
        // The first back press only hides the UI and logs it, with no pop. The second one pops. A
        // later leave() must not pop a second time for the same screen.
        Screen s;
        QSignalSpy pops(&s.scope.navigator(), &Navigator::popRequested);
        s.state->handleBack();
        QCOMPARE(lines().last(), QStringLiteral("TV: Ocultando UI (Salida bloqueada)"));
        QVERIFY(!s.state->showControls());
        QCOMPARE(pops.size(), 0);
        s.state->handleBack();
        QCOMPARE(lines().last(), QStringLiteral("TV: Saliendo del reproductor manualmente"));
        QCOMPARE(pops.size(), 1);
        s.state->leave();
        QCOMPARE(pops.size(), 1); // once per screen
    }

    void backInTheErrorStateLeavesAtOnce()
    {
        // In the error view, back pops at once and logs nothing, as the unchanged line count
        // shows.
        Screen s;
        QSignalSpy pops(&s.scope.navigator(), &Navigator::popRequested);
        for (int i = 0; i < 4; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            s.advance(7000);
        }
        QVERIFY(s.state->hasError());
        const int before = int(lines().size());
        s.state->handleBack();
        QCOMPARE(pops.size(), 1);
        QCOMPARE(lines().size(), before);
    }

    // "Reintentar": the channel shown opens again, with the three retries of
    // a first open; a channel that is still dead ends in the error view
    // again, one that came back plays on.
    void retryFromTheErrorView_data()
    {
        // `zapFirst` checks that the retry reopens the channel shown after a zap rather than the
        // one first opened. `cameBack` decides whether the reopened stream plays or fails again.
        QTest::addColumn<bool>("zapFirst");
        QTest::addColumn<bool>("cameBack");
        QTest::newRow("still dead") << false << false;
        QTest::newRow("came back") << false << true;
        QTest::newRow("after a zap, still dead") << true << false;
    }
    void retryFromTheErrorView()
    {
        QFETCH(bool, zapFirst);
        QFETCH(bool, cameBack);
        Screen s;
        // Playback must be running for the zap to happen. 7500 ms is long enough to leave the
        // switch pause and its window behind.
        if (zapFirst) {
            s.player().startPlayback();
            s.state->switcher().zapToNext();
            s.advance(7500); // the switch and its window are over
        }
        // After the zap the channel shown is index 1, otherwise index 0.
        const QString url = s.url(zapFirst ? 1 : 0);
        // Nothing happens outside the error view.
        const qsizetype openedBefore = s.player().opens.size();
        // Outside the error view the retry is a no-op: no open is made.
        s.state->retryAfterError();
        QCOMPARE(s.player().opens.size(), openedBefore);

        for (int i = 0; i < 4; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            s.advance(7000);
        }
        QVERIFY(s.state->hasError());
        QVERIFY(!s.state->showControls());
        const qsizetype opened = s.player().opens.size();
        s.focus.clear();

        // The retry clears the error and its message and resets the retry count. It then opens the
        // same URL once with the stream headers and logs it masked.
        s.state->retryAfterError();
        QVERIFY(!s.state->hasError());
        QCOMPARE(s.state->errorMessage(), QString());
        QCOMPARE(s.state->supervisor().retryCount(), 0);
        QCOMPARE(s.player().opens.size(), opened + 1);
        QCOMPARE(s.player().opens.last().url, url);
        QCOMPARE(s.player().opens.last().headers, StreamSupervisor::streamHttpHeaders());
        QCOMPARE(lines().last(), player_lines::kUrl + maskSecrets(url));
        // As at the first show: controls up, the video's focus, then the
        // overlay group's after the next frame.
        QVERIFY(s.state->showControls());
        QCOMPARE(s.focus, QStringList{"video"});
        // A zero advance runs the deferred focus request, which adds "ui" after "video".
        s.advance(0);
        QCOMPARE(s.focus, (QStringList{"video", "ui"}));
        // A second press while the channel opens again does nothing.
        s.state->retryAfterError();
        QCOMPARE(s.player().opens.size(), opened + 1);

        // Once playback starts, a full minute passes with no error and no further open.
        if (cameBack) {
            s.player().startPlayback();
            s.advance(60000);
            QVERIFY(!s.state->hasError());
            QCOMPARE(s.player().opens.size(), opened + 1);
            return;
        }
        // The same road as the first open: three retries, then the view.
        for (int i = 0; i < 4; ++i) {
            s.player().fail(QStringLiteral("Failed to open URL"));
            s.advance(7000);
        }
        QVERIFY(s.state->hasError());
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Error de conexión"));
        // Opens total opened + 4: the retry's own open plus three retries.
        QCOMPARE(s.player().opens.size(), opened + 4);
        // Only network-error lines after the last retry marker are collected, so the retries of
        // the earlier first open are left out and exactly 1, 2 and 3 must remain.
        QStringList retries;
        for (const QString &l : linesAfter(QStringLiteral("🔄 Reintentar: abriendo de nuevo el canal"))) {
            if (l.startsWith(QStringLiteral("⚠️ Error de red.")))
                retries.append(l);
        }
        QCOMPARE(retries, (QStringList{player_lines::kRetry.arg(1), player_lines::kRetry.arg(2), player_lines::kRetry.arg(3)}));
    }

    // The screen below learns which channel was showing as the player
    // closed, zaps included.
    void leavingHandsBackThePlayingChannel()
    {
        // Starting on index 1, two zaps make index 3 the channel showing when the screen leaves.
        Screen s(1);
        Navigator &nav = s.scope.navigator();
        QObject below;
        QVariant result;
        QSignalSpy pushed(&nav, &Navigator::pushRequested);
        // The third argument of the first pushRequested emission is passed back to notifyPopped;
        // after that the callback has set `result` to the closing channel's map.
        nav.push(QStringLiteral("PlayerScreen"), {}, &below, [&](const QVariant &r) { result = r; });
        s.state->switcher().zapToNext();
        s.state->switcher().zapToNext();
        s.state->leave();
        nav.notifyPopped(pushed[0][2].toInt());
        const QVariantMap closing = result.toMap();
        QCOMPARE(closing.value("streamId").toString(), s.list[3].streamId);
        QCOMPARE(closing.value("index").toInt(), 3);
    }
};

// QTEST_MAIN supplies main() and runs every private slot. The moc include is needed because the
// Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(PlayerScreenStateTest)
#include "tst_player_screen_state.moc"
