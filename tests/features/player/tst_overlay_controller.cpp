// The overlay controller alone: the controls and the mini guide, their two
// timers, and what keys, taps, swipes and back requests do to them, on the
// manual clock.
#include "core/platform/log.h"
#include "features/player/presentation/screens/player_screen/overlay_controller.h"
#include "support/log_guard.h"
#include "support/player_parts.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvo;
using namespace orvo::test;

namespace {

// The overlays as the screen's start leaves them: controls shown, the hide
// timer running, the guide hidden.
struct Rig {
    // Starting the hide timer here leaves the controls shown with 3 s to live from time zero, and
    // every test counts its waits from that mark.
    Rig() { overlay.startHideTimer(); }
    // Moves the manual clock forward, so timers that fall due within `ms` fire; nothing in these
    // tests runs in real time.
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    // Runs the work the controller deferred to a later turn, such as focus requests;
    // `mounted.focus` shows them only after this.
    void runPending() { scope.scheduler.runPending(); }
    bool controls() const { return overlay.showControls(); }
    bool guide() const { return overlay.showMiniGuide(); }

    // Member order matters: `scope` must be built before `parts`, which is built from it, and the
    // two references below point into `parts`, so they must follow it.
    TestScope scope;
    PlayerParts parts{scope};
    MountedContext &mounted = parts.mounted;
    OverlayController &overlay = parts.overlay;
};

} // namespace

class TestOverlayController : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};
    // Log lines written since `init()` started the capture for the current test.
    QStringList lines() const { return m_log->lines(); }

private slots:
    // Each test gets a fresh log capture, so `lines().last()` refers only to that test.
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // --- Timers and visibility -------------------------------------------------

    void controlsHideAfterThreeSecondsWithTheGuide()
    {
        // The guide opens at 0 ms and the controls hide at 3000 ms; the guide has a longer timer
        // of its own but closes with them.
        Rig r;
        r.overlay.onBadgeTap(); // guide open, closes with the controls
        QVERIFY(r.guide());
        r.advance(2999);
        QVERIFY(r.controls());
        r.advance(1);
        QVERIFY(!r.controls());
        QVERIFY(!r.guide());
        // Pointer movement wakes them for another 3 s.
        r.overlay.wakeControls();
        QVERIFY(r.controls());
        r.advance(2000);
        r.overlay.wakeControls();
        r.advance(2999);
        QVERIFY(r.controls());
        r.advance(1);
        QVERIFY(!r.controls());
    }

    void badgeTapTogglesTheGuide()
    {
        // The first tap opens the guide and the second closes it; casting then blocks the opening.
        Rig r;
        r.overlay.onBadgeTap();
        QVERIFY(r.guide());
        r.overlay.onBadgeTap();
        QVERIFY(!r.guide());
        // While casting the badge does nothing.
        r.mounted.context.setCasting(true);
        r.overlay.onBadgeTap();
        QVERIFY(!r.guide());
    }

    // One row for each guide duration the controller supports, so both run through the same check.
    void guideTimersTenAndFiveSeconds_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("10 s") << 10;
        QTest::newRow("5 s") << 5;
    }
    void guideTimersTenAndFiveSeconds()
    {
        QFETCH(int, seconds);
        Rig r;
        // Hiding the controls first keeps their 3 s hide, which also closes the guide, out of the
        // way. For the 5 s row the guide shows at 4999 ms and is gone at 5000 ms.
        r.overlay.onScreenTap(); // controls hidden: the guide then lives alone
        r.overlay.startMiniGuideTimer(seconds);
        QVERIFY(r.guide());
        r.advance(seconds * 1000 - 1);
        QVERIFY(r.guide());
        r.advance(1);
        QVERIFY(!r.guide());
    }

    void whileCastingTheGuideStaysHidden()
    {
        // While casting, neither the timed start nor a direct open makes the guide visible.
        Rig r;
        r.mounted.context.setCasting(true);
        r.overlay.startMiniGuideTimer(5);
        QVERIFY(!r.guide());
        r.overlay.openMiniGuide();
        QVERIFY(!r.guide());
    }

    void screenTapTogglesTheControls()
    {
        Rig r;
        // Down opens the guide before the tap, so the tap is shown to close both overlays at once.
        r.overlay.handleVideoKey(Qt::Key_Down);
        r.overlay.onScreenTap();
        QVERIFY(!r.controls());
        QVERIFY(!r.guide());
        // Twenty seconds with nothing shown proves that no pending hide or guide timer brings
        // anything back.
        r.advance(20000);
        QVERIFY(!r.controls()); // both timers went
        // Clearing the focus list makes the next check see only the focus request from this tap.
        r.mounted.focus.clear();
        r.overlay.onScreenTap();
        QVERIFY(r.controls());
        r.runPending();
        QCOMPARE(r.mounted.focus, QStringList{"overlay"});
        r.advance(3000);
        QVERIFY(!r.controls());
    }

    void carouselInteractionRestartsTheTimers()
    {
        Rig r;
        // The guide opens at 0 ms. At 2000 ms the carousel sets the guide to 7000 ms and the
        // controls to 5000 ms.
        r.overlay.handleVideoKey(Qt::Key_Down);
        r.advance(2000);
        r.overlay.onCarouselInteraction(false); // guide 5 s, controls 3 s
        r.advance(2999);
        QVERIFY(r.controls());
        // At 4999 ms the guide moves to 14999 ms and the controls to 7999 ms. At 7999 ms the
        // controls hide and take the guide with them, long before its own timer ends.
        r.overlay.onCarouselInteraction(true); // guide 10 s, controls 3 s
        r.advance(2999);
        QVERIFY(r.guide());
        r.advance(1);
        // Hiding the controls hides the guide with them.
        QVERIFY(!r.controls());
        QVERIFY(!r.guide());
    }

    // --- After a switch ---------------------------------------------------------

    void zapShowsTheControlsAndFocusesTheOverlayGroup()
    {
        Rig r;
        // After the first 3 s the controls are gone, so the zap is shown to bring them back with a
        // fresh 3 s and focus on "ui".
        r.advance(3000);
        QVERIFY(!r.controls());
        r.overlay.showAfterZap();
        QVERIFY(r.controls());
        r.runPending();
        QCOMPARE(r.mounted.focus, QStringList{"ui"});
        r.advance(2999);
        QVERIFY(r.controls());
        r.advance(1);
        QVERIFY(!r.controls());
    }

    void selectionHidesTheGuideThenShowsItForFiveSeconds()
    {
        Rig r;
        // Down opens the guide; the selection hides it and then settles it back in view.
        r.overlay.handleVideoKey(Qt::Key_Down);
        r.overlay.hideGuideForSelection();
        QVERIFY(!r.guide());
        r.overlay.settleAfterSelection();
        QVERIFY(r.guide());
        r.runPending();
        // With the guide shown, settling asks for no focus, so the list stays empty.
        QVERIFY(r.mounted.focus.isEmpty()); // the guide is shown: no overlay focus
        // The controls hide 3 s later, and the guide with them.
        r.advance(3000);
        QVERIFY(!r.controls());
        QVERIFY(!r.guide());
        // While casting the guide stays hidden, and the controls take the focus.
        r.mounted.context.setCasting(true);
        r.overlay.wakeControls();
        r.overlay.settleAfterSelection();
        r.runPending();
        QCOMPARE(r.mounted.focus, QStringList{"overlay"});
    }

    // --- Keys ---------------------------------------------------------------------

    // Root keys (the overlay group or the root has the focus).
    void rootKeys_data()
    {
        // Columns: the key, whether the guide is open first, what `handleRootKey` returns, the zap
        // direction (0 means none), the guide after the key, the focus requests after
        // `runPending`, and whether the guide then lives exactly 10 s.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("guide");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("zap");
        QTest::addColumn<bool>("guideAfter");
        QTest::addColumn<QStringList>("focus");
        QTest::addColumn<bool>("guideFor10s");
        // Left and Right zap by -1 and +1 only while the guide is hidden. With the guide open they
        // go unhandled, move nothing and restart the guide's 10 s timer.
        QTest::newRow("right, guide hidden") << int(Qt::Key_Right) << false << true << 1 << false << QStringList{} << false;
        QTest::newRow("right, guide shown") << int(Qt::Key_Right) << true << false << 0 << true << QStringList{} << true;
        QTest::newRow("left, guide hidden") << int(Qt::Key_Left) << false << true << -1 << false << QStringList{} << false;
        QTest::newRow("left, guide shown") << int(Qt::Key_Left) << true << false << 0 << true << QStringList{} << true;
        // Down opens the guide and asks for focus on "down"; once the guide is open, Down is left
        // to the focused item.
        QTest::newRow("down, guide hidden") << int(Qt::Key_Down) << false << true << 0 << true << QStringList{"down"} << true;
        QTest::newRow("down, guide shown") << int(Qt::Key_Down) << true << false << 0 << true << QStringList{} << false;
        // Up is consumed in both states and leaves the guide closed.
        QTest::newRow("up, guide hidden") << int(Qt::Key_Up) << false << true << 0 << false << QStringList{} << false;
        QTest::newRow("up, guide shown") << int(Qt::Key_Up) << true << true << 0 << false << QStringList{} << false;
        QTest::newRow("enter, controls shown") << int(Qt::Key_Return) << false << false << 0 << false << QStringList{} << false;
        QTest::newRow("select, guide shown") << int(Qt::Key_Select) << true << false << 0 << true << QStringList{} << false;
        QTest::newRow("other key") << int(Qt::Key_A) << false << false << 0 << false << QStringList{} << false;
    }
    void rootKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, guide);
        QFETCH(bool, handled);
        QFETCH(int, zap);
        QFETCH(bool, guideAfter);
        QFETCH(QStringList, focus);
        QFETCH(bool, guideFor10s);
        Rig r;
        // The spy records each `zapRequested`; its first argument is the direction compared below.
        QSignalSpy zaps(&r.overlay, &OverlayController::zapRequested);
        if (guide)
            r.overlay.openMiniGuide();
        QCOMPARE(r.overlay.handleRootKey(key), handled);
        r.runPending();
        // A row expects exactly one signal if it names a direction and none if it does not.
        QCOMPARE(zaps.size(), zap != 0 ? 1 : 0);
        if (zap != 0)
            QCOMPARE(zaps.first().first().toInt(), zap);
        QCOMPARE(r.guide(), guideAfter);
        QCOMPARE(r.mounted.focus, focus);
        // In every row the controls are still shown after the key.
        QVERIFY(r.controls());
        if (guideFor10s) {
            // The guide's own timer runs 10 s (pointer movement keeps the
            // controls, and with them the guide, from hiding meanwhile).
            for (int i = 0; i < 4; ++i) {
                r.advance(2499);
                r.overlay.wakeControls();
            }
            r.advance(3);
            QVERIFY(r.guide());
            r.advance(1);
            QVERIFY(!r.guide());
        }
    }

    // A remote's channel keys (Page Up/Down) zap in TV mode, also with the
    // guide shown; without TV mode they are nobody's.
    void channelKeys_data()
    {
        // Columns: whether the device is a TV, the key, whether the guide is open first, and the
        // zap direction (0 means none).
        QTest::addColumn<bool>("tv");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("guide");
        QTest::addColumn<int>("zap");
        QTest::newRow("tv: page up") << true << int(Qt::Key_PageUp) << false << 1;
        QTest::newRow("tv: page down") << true << int(Qt::Key_PageDown) << false << -1;
        QTest::newRow("tv: page up, guide shown") << true << int(Qt::Key_PageUp) << true << 1;
        QTest::newRow("desktop: page up") << false << int(Qt::Key_PageUp) << false << 0;
        QTest::newRow("desktop: page down, guide shown") << false << int(Qt::Key_PageDown) << true << 0;
    }
    void channelKeys()
    {
        QFETCH(bool, tv);
        QFETCH(int, key);
        QFETCH(bool, guide);
        QFETCH(int, zap);
        Rig r;
        // The services are set again from the providers after the device kind changes, so the
        // context reads them with the TV setting in place.
        r.scope.setTelevisionDevice(tv);
        r.mounted.context.setServices(PlayerServices::from(r.scope.providers));
        QSignalSpy zaps(&r.overlay, &OverlayController::zapRequested);
        if (guide)
            r.overlay.openMiniGuide();
        // The key counts as handled exactly when a zap is expected; the guide is left as it was
        // either way.
        QCOMPARE(r.overlay.handleRootKey(key), zap != 0);
        QCOMPARE(zaps.size(), zap != 0 ? 1 : 0);
        if (zap != 0)
            QCOMPARE(zaps.first().first().toInt(), zap);
        QCOMPARE(r.guide(), guide);
    }

    void rootKeysRestartTheHideTimer()
    {
        Rig r;
        // At 2000 ms even an unhandled key restarts the hide, so the controls last until 5000 ms
        // instead of 3000 ms.
        r.advance(2000);
        r.overlay.handleRootKey(Qt::Key_A);
        r.advance(2999);
        QVERIFY(r.controls());
        r.advance(1);
        QVERIFY(!r.controls());
    }

    void enterWithControlsHiddenShowsThem()
    {
        Rig r;
        // Once the controls have hidden, Enter is spent on showing them and goes no further.
        r.advance(3000);
        QVERIFY(!r.controls());
        QVERIFY(r.overlay.handleRootKey(Qt::Key_Return));
        QVERIFY(r.controls());
        QVERIFY(!r.overlay.handleRootKey(Qt::Key_Return)); // now activates the focused control
    }

    void downTwice()
    {
        Rig r;
        // The first Down is handled and opens the guide. The second finds the guide open and
        // passes through, adding no second "down" request.
        QVERIFY(r.overlay.handleRootKey(Qt::Key_Down));
        QVERIFY(!r.overlay.handleRootKey(Qt::Key_Down));
        QCOMPARE(r.mounted.focus, QStringList{"down"});
        QVERIFY(r.guide());
    }

    void videoKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("guide");
        QTest::addColumn<bool>("handled");
        // Down, both Enters and Select on the video open the guide for 10 s. Down with the guide
        // already open and Right are not handled.
        QTest::newRow("down") << int(Qt::Key_Down) << false << true;
        QTest::newRow("enter") << int(Qt::Key_Return) << false << true;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << false << true;
        QTest::newRow("select") << int(Qt::Key_Select) << false << true;
        QTest::newRow("down, guide shown") << int(Qt::Key_Down) << true << false;
        QTest::newRow("right") << int(Qt::Key_Right) << false << false;
    }
    void videoKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, guide);
        QFETCH(bool, handled);
        Rig r;
        // The controls are hidden first, so the 9999 ms and 10000 ms checks measure the guide's
        // own timer alone.
        r.overlay.onScreenTap(); // controls hidden: the guide lives alone
        if (guide)
            r.overlay.openMiniGuide();
        QCOMPARE(r.overlay.handleVideoKey(key), handled);
        if (handled) {
            QVERIFY(r.guide());
            r.advance(9999);
            QVERIFY(r.guide());
            r.advance(1);
            QVERIFY(!r.guide());
        }
    }

    void anyKeyRestartsTheTimersWhileTheControlsShow()
    {
        Rig r;
        // The guide opens at 0 ms. The key at 2500 ms moves the hide to 5500 ms, so both overlays
        // are still shown at 5499 ms.
        r.overlay.openMiniGuide();
        r.advance(2500);
        r.overlay.onKeyPressed();
        r.advance(2999);
        QVERIFY(r.controls());
        QVERIFY(r.guide());
        r.advance(1);
        QVERIFY(!r.controls());
        // Controls hidden: a key restarts nothing.
        r.overlay.startMiniGuideTimer(10);
        r.advance(9000);
        r.overlay.onKeyPressed();
        r.advance(1000);
        QVERIFY(!r.guide());
    }

    // --- Gestures and back ---------------------------------------------------------

    void swipes()
    {
        Rig r;
        r.overlay.onScreenTap(); // everything hidden
        r.mounted.focus.clear();
        // A tap-layer swipe of exactly -300 is below the threshold, and a screen swipe with no
        // speed reported is ignored, so both leave everything hidden.
        r.overlay.onTapLayerSwipe(-300);       // not faster than 300
        r.overlay.onScreenSwipe(-150, false);  // no speed reported
        QVERIFY(!r.controls());
        // Negative values swipe up and positive values swipe down: -301 opens the controls and the
        // guide and focuses "overlay", and 301 closes both.
        r.overlay.onTapLayerSwipe(-301);
        QVERIFY(r.controls());
        QVERIFY(r.guide());
        r.runPending();
        QCOMPARE(r.mounted.focus, QStringList{"overlay"});
        r.overlay.onTapLayerSwipe(301);
        QVERIFY(!r.controls());
        QVERIFY(!r.guide());
        // A screen swipe up of -101 opens both and adds "ui" after the earlier "overlay" request;
        // the matching swipe down closes only the guide.
        r.overlay.onScreenSwipe(-101, true);
        QVERIFY(r.controls());
        QVERIFY(r.guide());
        r.runPending();
        QCOMPARE(r.mounted.focus, (QStringList{"overlay", "ui"}));
        r.overlay.onScreenSwipe(101, true); // closes the guide only
        QVERIFY(r.controls());
        QVERIFY(!r.guide());
        // While casting a swipe up does nothing.
        r.mounted.context.setCasting(true);
        r.overlay.onScreenSwipe(-500, true);
        r.overlay.onTapLayerSwipe(-500);
        QVERIFY(!r.guide());
    }

    void backHidesTheOverlaysThenAsksToLeave()
    {
        Rig r;
        r.overlay.openMiniGuide();
        // The first back with overlays shown hides them, logs the blocked exit and returns false;
        // the second, with nothing left to hide, returns true so the screen can be left.
        QVERIFY(!r.overlay.handleBack());
        QCOMPARE(lines().last(), QStringLiteral("TV: Ocultando UI (Salida bloqueada)"));
        QVERIFY(!r.controls());
        QVERIFY(!r.guide());
        QVERIFY(r.overlay.handleBack());
        QCOMPARE(lines().last(), QStringLiteral("TV: Saliendo del reproductor manualmente"));
    }

    void teardownCancelsBothTimers()
    {
        Rig r;
        // The hide timer from the constructor and the guide timer are both pending here, and after
        // the cancel the scheduler holds nothing.
        r.overlay.startMiniGuideTimer(10);
        r.overlay.cancelTimers();
        QCOMPARE(r.scope.scheduler.pendingCount(), 0);
    }
};

QTEST_MAIN(TestOverlayController)
#include "tst_overlay_controller.moc"
