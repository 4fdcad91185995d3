// The player screen's view in a real (offscreen) window over its real state
// object (support/player_view.h): keys through the window, focus, the overlay
// layers and the layout conditions.
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "support/log_guard.h"
#include "support/player_view.h"
#include "support/test_scope.h"

#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QtTest>
#include <memory>

extern void qml_register_types_Orvo();

using namespace orvo;
using orvo::test::clickItem;
using orvo::test::FakeMediaPlayer;
using orvo::test::findItem;
using orvo::test::LogCapture;
using orvo::test::PasswordFreeLog;
using orvo::test::TestScope;
using orvo::test::View;

namespace {

const QString kHideLine = QStringLiteral("TV: Ocultando UI (Salida bloqueada)");
const QString kLeaveLine = QStringLiteral("TV: Saliendo del reproductor manualmente");
const QString kClickLine = QStringLiteral("🔥 CLIC REGISTRADO A LA FUERZA");

} // namespace

class TestPlayerScreenView : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};

private slots:
    void initTestCase() { qml_register_types_Orvo(); }
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    void startsOnTheVideoThenTheOverlayGroup()
    {
        View v;
        QVERIFY(v.screen && v.state);
        QVERIFY(v.state->isPlayerInitialized());
        QVERIFY(v.item("layers")->isVisible());
        QVERIFY(!v.item("loadingOverlay")->isVisible());
        // After the first frame, with the controls up: the overlay group itself.
        QCOMPARE(v.focused(), v.item("uiFocus"));
        QCOMPARE(v.item("channelName")->property("text").toString(), QStringLiteral("Canal 3"));
    }

    // The key table, with the mini guide hidden and shown.
    void keySummary_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("guide");
        QTest::addColumn<int>("zap");
        QTest::addColumn<bool>("guideAfter");
        QTest::addColumn<int>("entryAfter"); // focused carousel entry, -1: none
        QTest::newRow("Right, guide hidden: next channel") << int(Qt::Key_Right) << false << 1 << false << -1;
        QTest::newRow("Left, guide hidden: previous channel") << int(Qt::Key_Left) << false << -1 << false << -1;
        QTest::newRow("Right, guide shown: focus right") << int(Qt::Key_Right) << true << 0 << true << 3;
        QTest::newRow("Left, guide shown: focus left") << int(Qt::Key_Left) << true << 0 << true << 1;
        QTest::newRow("Down, guide hidden: opened, focus down") << int(Qt::Key_Down) << false << 0 << true << 2;
        QTest::newRow("Down, guide shown: focus stays in it") << int(Qt::Key_Down) << true << 0 << true << 2;
        QTest::newRow("Up, guide hidden: stays closed") << int(Qt::Key_Up) << false << 0 << false << -1;
        QTest::newRow("Up, guide shown: closed") << int(Qt::Key_Up) << true << 0 << false << -1;
        QTest::newRow("Escape, not full screen: nothing") << int(Qt::Key_Escape) << false << 0 << false << -1;
        QTest::newRow("Escape with the guide: nothing") << int(Qt::Key_Escape) << true << 0 << true << 2;
    }
    void keySummary()
    {
        QFETCH(int, key);
        QFETCH(bool, guide);
        QFETCH(int, zap);
        QFETCH(bool, guideAfter);
        QFETCH(int, entryAfter);
        View v(2);
        if (guide)
            v.openGuideWithDown();
        const int opensBefore = int(v.scope.player()->opens.size());
        v.key(Qt::Key(key));
        QCOMPARE(v.state->currentIndex(), 2 + zap);
        QCOMPARE(v.state->showMiniGuide(), guideAfter);
        QTRY_COMPARE(v.focusedEntry(), entryAfter);
        QCOMPARE(v.carousel() != nullptr, guideAfter);
        if (zap != 0) {
            // The switch opens the new channel after its pause, on the same player.
            v.advance(PlayerScreenState::kSwitchPauseMs);
            QCOMPARE(v.scope.created.size(), 1);
            QCOMPARE(v.scope.player()->opens.size(), opensBefore + 1);
            QCOMPARE(v.scope.player()->opens.last().url, v.scope.url(v.list[2 + zap].streamId));
            // The zap shows the controls and hands the focus to the overlay group.
            QVERIFY(v.state->showControls());
            QCOMPARE(v.focused(), v.item("uiFocus"));
        }
        QVERIFY(v.scope.windows.calls.isEmpty());
    }

    // A remote's channel keys reach the screen's keys through the real view
    // (the rule itself: tst_overlay_controller), also while casting, when
    // they send the channel to the receiver.
    void channelKeys_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("guide");
        QTest::addColumn<int>("zap");
        QTest::newRow("tv: page down, guide shown") << true << int(Qt::Key_PageDown) << true << -1;
        QTest::newRow("desktop: page up") << false << int(Qt::Key_PageUp) << false << 0;
    }
    void channelKeys()
    {
        QFETCH(bool, tv);
        QFETCH(int, key);
        QFETCH(bool, guide);
        QFETCH(int, zap);
        View v(2, 5, QSize(1280, 720), true, QString(), tv);
        if (guide)
            v.openGuideWithDown();
        const int opensBefore = int(v.scope.player()->opens.size());
        v.key(Qt::Key(key));
        QCOMPARE(v.state->currentIndex(), 2 + zap);
        v.advance(PlayerScreenState::kSwitchPauseMs);
        QCOMPARE(v.scope.player()->opens.size(), opensBefore + (zap != 0 ? 1 : 0));
        if (zap != 0)
            QCOMPARE(v.scope.player()->opens.last().url, v.scope.url(v.list[2 + zap].streamId));
    }

    void channelKeysWhileCasting()
    {
        View v(2, 5, QSize(1280, 720), true, QString(), true);
        v.scope.cast.setConnected(true);
        v.settle();
        QVERIFY(v.state->isCasting());
        v.key(Qt::Key_PageUp);
        v.advance(PlayerScreenState::kSwitchPauseMs);
        QCOMPARE(v.state->currentIndex(), 3);
        QTRY_VERIFY(!v.scope.cast.loads.isEmpty() && v.scope.cast.loads.last().title == v.list[3].name);
    }

    // The casting panel takes the focus on its first control; on a
    // television device the theme's focus overlay tints it, on the desktop
    // the focus frame alone shows.
    void castingPanelFocusOverlay_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("television") << true;
    }
    void castingPanelFocusOverlay()
    {
        QFETCH(bool, tv);
        View v(2, 5, QSize(1280, 720), true, QString(), tv);
        v.scope.cast.setConnected(true);
        v.settle();
        QVERIFY(v.state->isCasting());
        QTRY_VERIFY(v.focused() && v.focused()->findChild<QQuickItem *>(QStringLiteral("focusOverlay")));
        QCOMPARE(v.focused()->findChild<QQuickItem *>(QStringLiteral("focusOverlay"))->isVisible(), tv);
    }

    // Down twice: the guide opens with the focus on the current channel; the
    // second Down leaves the focus in the guide.
    void downTwice()
    {
        View v(1);
        v.key(Qt::Key_Down);
        QVERIFY(v.state->showMiniGuide());
        QQuickItem *guide = v.carousel();
        QVERIFY(guide);
        QCOMPARE(guide->objectName(), QStringLiteral("carousel_1"));
        QTRY_COMPARE(v.focusedEntry(), 1);
        v.key(Qt::Key_Down);
        QVERIFY(v.state->showMiniGuide());
        QCOMPARE(v.carousel(), guide);
        QCOMPARE(v.focusedEntry(), 1);
        // In the guide, Enter chooses the focused channel: the guide closes
        // and comes back, new, on the chosen channel once it is opened.
        v.key(Qt::Key_Right);
        QTRY_COMPARE(v.focusedEntry(), 2);
        v.key(Qt::Key_Return);
        QCOMPARE(v.state->currentIndex(), 2);
        QVERIFY(!v.state->showMiniGuide());
        v.advance(PlayerScreenState::kSwitchPauseMs);
        QVERIFY(v.state->showMiniGuide());
        QTRY_VERIFY(v.carousel());
        QCOMPARE(v.carousel()->objectName(), QStringLiteral("carousel_2"));
        QTRY_COMPARE(v.focusedEntry(), 2);
    }

    // Enter with the controls hidden shows them; with the controls shown it
    // activates the focused control (here "Volver", which leaves).
    void enterShowsControlsThenActivates()
    {
        View v;
        QSignalSpy pops(&v.scope.navigator(), &Navigator::popRequested);
        v.advance(PlayerScreenState::kHideControlsMs);
        QVERIFY(!v.state->showControls());
        QVERIFY(!v.item("overlayFocus")->isVisible());
        // Keys still reach the screen once the overlay has gone.
        QVERIFY(v.focusIn(v.screen));

        v.key(Qt::Key_Return);
        QVERIFY(v.state->showControls());
        QVERIFY(!v.state->showMiniGuide());
        QCOMPARE(v.focused(), v.item("backButton"));
        QCOMPARE(pops.size(), 0);

        v.key(Qt::Key_Return);
        QCOMPARE(pops.size(), 1);
    }

    // Escape leaves full screen only after the player itself entered it; the
    // button logs its line once per press.
    void escapeOnlyAfterThePlayerToggled()
    {
        View v;
        auto &windows = v.scope.windows;
        windows.fullScreen = true; // made full screen elsewhere
        v.key(Qt::Key_Escape);
        QVERIFY(windows.calls.isEmpty());
        windows.fullScreen = false;

        QQuickItem *button = v.item("fullScreenButton");
        QCOMPARE(v.item("fullScreenIcon")->property("text").toString(), QStringLiteral("\ue5d0"));
        QTest::mouseClick(v.window.get(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        v.settle();
        QVERIFY(windows.fullScreen);
        QVERIFY(v.state->isFullScreen());
        QCOMPARE(m_log->lines().count(kClickLine), 1);
        QCOMPARE(v.item("fullScreenIcon")->property("text").toString(), QStringLiteral("\ue5d1"));

        windows.calls.clear();
        v.key(Qt::Key_Escape);
        QVERIFY(!windows.fullScreen);
        QVERIFY(!v.state->isFullScreen());
        QCOMPARE(windows.calls, QStringList({"isFullScreen", "setFullScreen(false)", "restoreFromMaximized",
                                             "setSize(1280x720)", "center"}));
        QCOMPARE(m_log->lines().count(kClickLine), 1);
        windows.calls.clear();
        v.key(Qt::Key_Escape);
        QVERIFY(windows.calls.isEmpty());
    }

    // A window full screen before the player opened (TV mode starts so): the
    // button offers to leave full screen, and its press does.
    void buttonFollowsAWindowAlreadyFullScreen()
    {
        View v;
        v.window->showFullScreen();
        v.scope.windows.fullScreen = true;
        QTRY_COMPARE(v.item("fullScreenIcon")->property("text").toString(), QStringLiteral("\ue5d1"));
        v.state->onFullScreenButton();
        QVERIFY(!v.scope.windows.fullScreen);
        QCOMPARE(v.scope.windows.calls.mid(0, 2), QStringList({"isFullScreen", "setFullScreen(false)"}));
    }

    // The first back request hides the controls, the next one leaves; the
    // mouse's back button counts as one.
    void backHidesThenLeaves_data()
    {
        QTest::addColumn<bool>("mouse");
        QTest::newRow("Backspace") << false;
        QTest::newRow("mouse back button") << true;
    }
    void backHidesThenLeaves()
    {
        QFETCH(bool, mouse);
        View v;
        QSignalSpy pops(&v.scope.navigator(), &Navigator::popRequested);
        auto back = [&] {
            if (mouse)
                QTest::mouseClick(v.window.get(), Qt::BackButton, {}, QPoint(640, 360));
            else
                v.key(Qt::Key_Backspace);
            v.settle();
        };
        // The pointer rests where the mouse will click.
        QTest::mouseMove(v.window.get(), QPoint(640, 360));
        v.settle();
        v.openGuideWithDown();
        back();
        QVERIFY(!v.state->showControls());
        QVERIFY(!v.state->showMiniGuide());
        QVERIFY(!v.carousel());
        QCOMPARE(m_log->lines().count(kHideLine), 1);
        QCOMPARE(pops.size(), 0);
        back();
        QCOMPARE(m_log->lines().count(kLeaveLine), 1);
        QCOMPARE(pops.size(), 1);
    }

    // Holding an arrow zaps once: repeats are not acted on.
    void heldArrowZapsOnce()
    {
        View v(0);
        QTest::keyPress(v.window.get(), Qt::Key_Right);
        v.settle();
        for (int i = 0; i < 4; ++i)
            v.repeat(Qt::Key_Right);
        QTest::keyRelease(v.window.get(), Qt::Key_Right);
        v.settle();
        QCOMPARE(v.state->currentIndex(), 1);
        v.advance(PlayerScreenState::kSwitchPauseMs * 4);
        QCOMPARE(v.scope.player()->opens.size(), 2);
    }

    // Below 350 px: no overlay (transparent, lets taps through), no guide, no
    // bottom strip; the full-screen button stays with the controls. The TV
    // layout (shorter side above 600) drops the Cast button and the strip.
    void layoutConditions_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("overlayShown");
        QTest::addColumn<bool>("castButton");
        QTest::addColumn<bool>("bottomStrip");
        QTest::addColumn<bool>("guideShown");
        QTest::newRow("1280x720, TV layout") << QSize(1280, 720) << true << false << false << true;
        QTest::newRow("800x500") << QSize(800, 500) << true << true << true << true;
        QTest::newRow("800x340, compact") << QSize(800, 340) << false << true << false << false;
    }
    void layoutConditions()
    {
        QFETCH(QSize, size);
        QFETCH(bool, overlayShown);
        QFETCH(bool, castButton);
        QFETCH(bool, bottomStrip);
        QFETCH(bool, guideShown);
        // Started large, then resized: the conditions follow every change.
        View v(2, 5, QSize(1000, 700));
        v.window->resize(size);
        v.screen->setSize(size);
        v.settle();
        QCOMPARE(v.state->isCompact(), size.height() < 350);
        QQuickItem *ui = v.item("uiFocus");
        QTRY_COMPARE(ui->opacity(), overlayShown ? 1.0 : 0.0);
        QCOMPARE(ui->isEnabled(), overlayShown);
        QCOMPARE(v.item("castButton")->isVisible(), castButton);
        QCOMPARE(v.item("bottomStrip")->isVisible(), bottomStrip);
        QVERIFY(v.item("fullScreenButton")->isEnabled());
        QCOMPARE(v.item("fullScreenButton")->opacity(), 1.0);

        v.state->onBadgeTap(); // the guide, asked for
        v.settle();
        QVERIFY(v.state->showMiniGuide());
        QCOMPARE(v.carousel() != nullptr, guideShown);
        if (guideShown) {
            QCOMPARE(v.carousel()->x(), 20.0);
            QCOMPARE(v.carousel()->width(), size.width() - 40.0);
            QCOMPARE(v.carousel()->y(), size.height() * 0.3);
        }
        if (!overlayShown) {
            // A tap where the top bar would be reaches the tap layer.
            QTest::mouseClick(v.window.get(), Qt::LeftButton, {}, QPoint(size.width() / 2, 20));
            QTRY_VERIFY(!v.state->showControls());
        }
    }

    // Pointer movement shows the controls; they go 3 s after the last
    // movement, with the guide.
    void pointerMovementWakesTheControls()
    {
        View v;
        v.advance(PlayerScreenState::kHideControlsMs);
        QVERIFY(!v.state->showControls());
        QTest::mouseMove(v.window.get(), QPoint(300, 300));
        QTest::mouseMove(v.window.get(), QPoint(320, 310));
        v.settle();
        QVERIFY(v.state->showControls());
        v.state->onBadgeTap();
        v.settle();
        QVERIFY(v.carousel());
        v.advance(PlayerScreenState::kHideControlsMs - 1);
        QVERIFY(v.state->showControls());
        v.advance(1);
        QVERIFY(!v.state->showControls());
        QVERIFY(!v.carousel());
        QTRY_COMPARE(v.item("fullScreenButton")->opacity(), 0.0);
        QVERIFY(!v.item("fullScreenButton")->isEnabled());
    }

    // On the video a single tap waits for the double-tap interval and then
    // toggles the controls; two taps toggle full screen instead.
    void tapsOnTheVideo()
    {
        View v;
        const QPoint middle(640, 360);
        QVERIFY(v.state->showControls());
        QTest::mouseClick(v.window.get(), Qt::LeftButton, {}, middle);
        QVERIFY(v.state->showControls()); // not yet
        QTRY_VERIFY(!v.state->showControls());

        QTest::mouseClick(v.window.get(), Qt::LeftButton, {}, middle);
        QTest::mouseClick(v.window.get(), Qt::LeftButton, {}, middle, 50);
        v.settle();
        QVERIFY(v.scope.windows.fullScreen);
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QVERIFY(!v.state->showControls());
    }

    // The badge toggles the guide; a tap on the top bar off its buttons does
    // nothing.
    void badgeAndTopBar()
    {
        View v;
        QQuickItem *badge = v.item("channelBadge");
        QVERIFY(badge->isVisible());
        QVERIFY(!v.item("badgeLogo")->isVisible()); // no logo: the dot and "LIVE" only
        QTest::mouseClick(v.window.get(), Qt::LeftButton, {},
                          badge->mapToScene(QPointF(badge->width() / 2, badge->height() / 2)).toPoint());
        v.settle();
        QVERIFY(v.state->showMiniGuide());
        QTRY_VERIFY(v.carousel());
        QTest::mouseClick(v.window.get(), Qt::LeftButton, {}, QPoint(640, 30));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        QVERIFY(v.state->showControls());
        QVERIFY(v.state->showMiniGuide());
    }

    // The top bar's guide: nothing while the portal has none for the
    // channel; "Ahora" with its times and elapsed part, and "Después", once
    // it has.
    void topBarShowsNowAndNext()
    {
        View v;
        QQuickItem *now = v.item("guideNow");
        QQuickItem *next = v.item("guideNext");
        QVERIFY(!now->isVisible());
        QVERIFY(!next->isVisible());
        v.scope.player()->startPlayback();
        QCOMPARE(v.scope.guides.openIds(), QStringList{"3"});
        v.scope.guides.answer("3", GuideListings{});
        v.settle();
        QVERIFY(!now->isVisible());
        QVERIFY(!next->isVisible());

        const qint64 t = v.scope.wallClockMs();
        v.state->switcher().zapToNext();
        v.advance(600);
        v.scope.player()->startPlayback();
        v.scope.guides.answer("4", GuideListings{test::programme("Concierto en directo", t - 15 * 60000, t + 45 * 60000),
                                                 test::programme("Magazine", t + 45 * 60000, t + 90 * 60000)});
        v.settle();
        v.state->wakeControls();
        v.settle();
        QVERIFY(now->isVisible());
        QVERIFY(next->isVisible());
        QCOMPARE(v.item("guideNowTitle")->property("text").toString(), QString("Ahora: Concierto en directo"));
        QVERIFY(v.item("guideNowTimes")->property("text").toString().contains(QChar(0x2013)));
        QVERIFY(v.item("guideNext")->property("text").toString().startsWith(QString::fromUtf8("Después: Magazine ")));
        QQuickItem *elapsed = v.item("guideProgressElapsed");
        QVERIFY(qAbs(elapsed->width() / v.item("guideProgress")->width() - 0.25) < 0.01);
    }

    // Vertical swipes: on the tap layer beyond 300 px/s, elsewhere (here the
    // top bar) beyond 100 px/s; only one handler acts on a swipe.
    void swipes_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("msPerStep"); // 10 steps
        QTest::addColumn<bool>("controlsBefore");
        QTest::addColumn<bool>("controlsAfter");
        QTest::addColumn<bool>("guideAfter");
        // 300 px in 100 ms: 3000 px/s.
        QTest::newRow("tap layer, fast up: everything shown")
            << QPoint(640, 600) << -300 << 10 << false << true << true;
        QTest::newRow("tap layer, fast down: everything hidden")
            << QPoint(640, 200) << 300 << 10 << true << false << false;
        // 40 px in 200 ms: 200 px/s, below the tap layer's threshold.
        QTest::newRow("tap layer, slow up: nothing")
            << QPoint(640, 500) << -40 << 20 << false << false << false;
        QTest::newRow("top bar, down: the guide goes, the controls stay")
            << QPoint(900, 20) << 40 << 20 << true << true << false;
    }
    void swipes()
    {
        QFETCH(QPoint, from);
        QFETCH(int, dy);
        QFETCH(int, msPerStep);
        QFETCH(bool, controlsBefore);
        QFETCH(bool, controlsAfter);
        QFETCH(bool, guideAfter);
        View v;
        if (controlsBefore) {
            v.state->onBadgeTap(); // the guide open as well
            v.settle();
            QVERIFY(v.state->showMiniGuide());
        } else {
            v.advance(PlayerScreenState::kHideControlsMs);
        }
        QTest::mouseMove(v.window.get(), from);
        v.settle();
        if (!controlsBefore)
            v.advance(PlayerScreenState::kHideControlsMs); // the move woke them
        QCOMPARE(v.state->showControls(), controlsBefore);
        QTest::mousePress(v.window.get(), Qt::LeftButton, {}, from);
        QPoint p = from;
        for (int i = 1; i <= 10; ++i) {
            p.setY(from.y() + dy * i / 10);
            QTest::mouseMove(v.window.get(), p, msPerStep);
        }
        QTest::mouseRelease(v.window.get(), Qt::LeftButton, {}, p, msPerStep);
        v.settle();
        QCOMPARE(v.state->showMiniGuide(), guideAfter);
        QCOMPARE(v.state->showControls(), controlsAfter);
        if (controlsAfter && guideAfter && !controlsBefore)
            QTRY_COMPARE(v.focused(), v.item("backButton"));
    }

    // Without a stored server address nothing is opened: "Cargando..." stays
    // over the video and a tap on it toggles the controls.
    void loadingOverlayWithoutAnAddress()
    {
        View v(0, 3, QSize(1280, 720), false);
        QVERIFY(v.state->isPlayerInitialized());
        QQuickItem *loading = v.item("loadingOverlay");
        QVERIFY(loading->isVisible());
        QVERIFY(!v.item("channelBadge")->isVisible());
        QTest::mouseClick(v.window.get(), Qt::LeftButton, {}, QPoint(640, 500));
        v.settle();
        QVERIFY(!v.state->showControls());
    }

    // The error view alone, its "Volver" working with the keyboard and the
    // pointer, and a back request leaving at once.
    void errorView()
    {
        View v;
        QSignalSpy pops(&v.scope.navigator(), &Navigator::popRequested);
        for (int i = 0; i < 4; ++i) {
            v.scope.player()->fail(QStringLiteral("Failed to open URL"));
            v.advance(7000);
        }
        QVERIFY(v.state->hasError());
        QVERIFY(!v.item("layers")->isVisible());
        QQuickItem *message = v.item("errorMessage");
        QVERIFY(message && message->isVisible());
        QCOMPARE(message->property("text").toString(), QStringLiteral("Error de conexión"));
        QTRY_COMPARE(v.focused(), v.item("errorBackButton"));
        QVERIFY(v.item("errorRetryButton")->isVisible());
        // No key of the player's own applies here: the arrows move between
        // "Volver" and "Reintentar" beside it.
        const int index = v.state->currentIndex();
        v.key(Qt::Key_Right);
        QCOMPARE(v.state->currentIndex(), index);
        QCOMPARE(v.focused(), v.item("errorRetryButton"));
        v.key(Qt::Key_Left);
        QCOMPARE(v.focused(), v.item("errorBackButton"));
        v.key(Qt::Key_Tab);
        QCOMPARE(v.focused(), v.item("errorRetryButton"));

        // Enter on "Reintentar": the channel opens again behind the layers.
        const qsizetype opens = v.scope.player()->opens.size();
        v.key(Qt::Key_Return);
        QVERIFY(!v.state->hasError());
        QCOMPARE(v.scope.player()->opens.size(), opens + 1);
        QTRY_VERIFY(v.item("layers")->isVisible());
        QCOMPARE(pops.size(), 0);

        // Still dead: the error view again, and "Volver" leaves.
        for (int i = 0; i < 4; ++i) {
            v.scope.player()->fail(QStringLiteral("Failed to open URL"));
            v.advance(7000);
        }
        QVERIFY(v.state->hasError());
        QTRY_COMPARE(v.focused(), v.item("errorBackButton"));
        v.key(Qt::Key_Return);
        QCOMPARE(pops.size(), 1);
    }

    // Under "Error de conexión": the provider's reason and the account's
    // connections, each shown only when there is something to say.
    void errorViewSaysWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("connections");
        QTest::newRow("limit") << 458
                               << QStringLiteral("Límite de conexiones de tu cuenta alcanzado: cierra el canal en otro "
                                                 "dispositivo o espera unos segundos")
                               << QStringLiteral("Conexiones en uso: 2 de 2");
        QTest::newRow("404") << 404 << QStringLiteral("El canal no está disponible en el proveedor") << QString();
        QTest::newRow("500") << 500 << QString() << QString();
    }
    void errorViewSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, detail);
        QFETCH(QString, connections);
        View v;
        v.scope.diagnostics.status = statusOfAnswer(status, {});
        v.scope.diagnostics.connections = AccountConnections{2, 2};
        for (int i = 0; i < 5 && !v.state->hasError(); ++i) {
            v.scope.player()->fail(QStringLiteral("Failed to open URL"));
            v.advance(11000);
        }
        QVERIFY(v.state->hasError());
        QCOMPARE(v.item("errorMessage")->property("text").toString(), QStringLiteral("Error de conexión"));
        for (const auto &[name, text] : {std::pair{"errorDetail", detail}, std::pair{"errorConnections", connections}}) {
            QQuickItem *line = v.item(name);
            QCOMPARE(line->property("text").toString(), text);
            QCOMPARE(line->isVisible(), !text.isEmpty());
        }
    }

    // The focus rings of the player's controls show with the keyboard and
    // go with the pointer.
    void focusRingsFollowTheInput()
    {
        View v;
        for (int i = 0; i < 4; ++i) {
            v.scope.player()->fail(QStringLiteral("Failed to open URL"));
            v.advance(7000);
        }
        QTRY_COMPARE(v.focused(), v.item("errorBackButton"));
        const auto ring = [&](const char *name) {
            QQuickItem *background = v.item(name)->property("background").value<QQuickItem *>();
            return background->property("border").value<QObject *>()->property("width").toReal() == 2;
        };
        v.key(Qt::Key_Right);
        QVERIFY(ring("errorRetryButton"));
        QVERIFY(!ring("errorBackButton"));
        QTest::mouseMove(v.window.get(), QPoint(10, 10));
        QTest::mouseMove(v.window.get(), QPoint(20, 10));
        QVERIFY(!ring("errorRetryButton"));
        v.key(Qt::Key_Left);
        QVERIFY(ring("errorBackButton"));
    }

    // --- Casting -------------------------------------------------------------

    // Outside the TV layout the Cast button shows (layoutConditions); in the
    // TV layout it shows while the sender knows receivers.
    void castButtonShowsWhileReceiversAreKnown()
    {
        View v(2, 5, QSize(1280, 720));
        QQuickItem *button = v.item("castButton");
        QVERIFY(!button->isVisible());
        v.scope.cast.setDevices({CastDevice{QStringLiteral("Salón"), std::nullopt, QStringLiteral("a")}});
        QVERIFY(button->isVisible());
        QCOMPARE(button->property("tip").toString(), QStringLiteral("Enviar a Chromecast"));
        v.scope.cast.setDevices({});
        QVERIFY(!button->isVisible());
    }

    // The picker from the Cast button: searching while the list is empty,
    // then the receivers as they come (a subtitle only with a model); arrows
    // and Enter choose, Escape closes without a choice.
    void pickerWithTheKeyboard()
    {
        View v(2, 5, QSize(800, 500));
        QObject *picker = v.screen->findChild<QObject *>(QStringLiteral("castDevicePicker"));
        QVERIFY(picker);
        QQuickItem *sheet = picker->property("contentItem").value<QQuickItem *>();
        const auto child = [&](const char *name) { return findItem(sheet, QLatin1String(name)); };
        clickItem(v, v.item("castButton"));
        QTRY_VERIFY(picker->property("opened").toBool());
        QVERIFY(child("castSearching")->isVisible());
        QCOMPARE(child("castSearching")->property("text").toString(),
                 QStringLiteral("Buscando dispositivos Chromecast..."));
        QVERIFY(!child("castPickerHeader")->isVisible());
        // Escape closes it without a choice, also in full screen (which
        // stays); so does Back.
        v.state->toggleFullScreen();
        QVERIFY(v.state->isFullScreen());
        v.key(Qt::Key_Escape);
        QTRY_VERIFY(!picker->property("opened").toBool());
        QVERIFY(v.state->isFullScreen());
        clickItem(v, v.item("castButton"));
        QTRY_VERIFY(picker->property("opened").toBool());
        v.key(Qt::Key_Back);
        QTRY_VERIFY(!picker->property("opened").toBool());
        QVERIFY(!m_log->contains(QStringLiteral("[CAST] Tap en dispositivo")));
        v.key(Qt::Key_Escape); // the picker is closed: Escape leaves full screen
        QVERIFY(!v.state->isFullScreen());

        clickItem(v, v.item("castButton"));
        QTRY_VERIFY(picker->property("opened").toBool());
        v.scope.cast.setDevices({CastDevice{QStringLiteral("Salón"), QStringLiteral("Chromecast Ultra"), QStringLiteral("a")},
                                 CastDevice{QStringLiteral("Estudio"), std::nullopt, QStringLiteral("b")}});
        v.settle();
        QVERIFY(!child("castSearching")->isVisible());
        QCOMPARE(child("castPickerHeader")->property("text").toString(), QStringLiteral("Enviar a"));
        QQuickItem *first = child("castDevice_0");
        QQuickItem *second = child("castDevice_1");
        QVERIFY(first && second);
        QCOMPARE(findItem(first, QStringLiteral("castDeviceModel"))->isVisible(), true);
        QCOMPARE(findItem(first, QStringLiteral("castDeviceModel"))->property("text").toString(),
                 QStringLiteral("Chromecast Ultra"));
        QCOMPARE(findItem(second, QStringLiteral("castDeviceModel"))->isVisible(), false);
        QTRY_VERIFY(child("castDeviceList")->hasActiveFocus());
        // The controls hiding behind the sheet leave it the keys.
        v.advance(PlayerScreenState::kHideControlsMs);
        QVERIFY(!v.state->showControls());
        QVERIFY(child("castDeviceList")->hasActiveFocus());
        // The focused row shows its ring (the keyboard drives).
        v.key(Qt::Key_Down);
        QVERIFY(second->property("focusShown").toBool());
        QVERIFY(!first->property("focusShown").toBool());
        v.scope.cast.startAnswer = orvo::test::FakeCastSender::Answer::Succeed;
        v.key(Qt::Key_Return);
        QTRY_VERIFY(!picker->property("opened").toBool());
        QVERIFY(m_log->contains(QStringLiteral("[CAST] Tap en dispositivo: Estudio")));
        v.advance(300);
        QVERIFY(v.state->isCasting());
    }

    // While casting the panel replaces the video: the channel, pause/play
    // following the receiver, the buttons by keys, the carousel's hint; and
    // "Reproducir en este dispositivo" brings the video back.
    void castingPanel()
    {
        View v(2, 5, QSize(1280, 720));
        QVERIFY(!v.item("castingPanel"));
        v.scope.cast.setConnected(true);
        v.settle();
        QQuickItem *panel = v.item("castingPanel");
        QVERIFY(panel && panel->isVisible());
        QVERIFY(!v.item("videoBox")->isVisible());
        QVERIFY(!v.item("overlayFocus")->isVisible());
        QVERIFY(v.item("fullScreenButton")->isVisible());
        QCOMPARE(v.item("castChannelName")->property("text").toString(), QStringLiteral("Canal 3"));
        QCOMPARE(v.item("castHint")->property("text").toString(),
                 QStringLiteral("Deslice y seleccione un canal si desea cambiarlo"));
        QQuickItem *logoBox = v.item("castLogoBox");
        QCOMPARE(logoBox->size(), QSizeF(120, 120));
        // No logo: the large Cast-connected icon.
        QCOMPARE(v.item("castLogoIcon")->property("text").toString(), QStringLiteral("\ue308"));
        QQuickItem *playPause = v.item("castPlayPause");
        QCOMPARE(v.focused(), playPause);
        QCOMPARE(playPause->property("glyph").toString(), QStringLiteral("\ue037")); // play
        v.scope.cast.setPlayerState(CastPlayerState::Playing);
        QCOMPARE(playPause->property("glyph").toString(), QStringLiteral("\ue034")); // pause
        v.key(Qt::Key_Return);
        QCOMPARE(v.scope.cast.calls.last(), QStringLiteral("pause"));
        v.scope.cast.setPlayerState(CastPlayerState::Paused);
        QCOMPARE(playPause->property("glyph").toString(), QStringLiteral("\ue037"));
        // Arrows: along the first row, then down the buttons to the carousel.
        v.key(Qt::Key_Right);
        QCOMPARE(v.focused(), v.item("castStop"));
        v.key(Qt::Key_Down);
        QCOMPARE(v.focused(), v.item("castLeave"));
        v.key(Qt::Key_Down);
        QCOMPARE(v.focused(), v.item("castPlayHere"));
        v.key(Qt::Key_Down);
        QQuickItem *carousel = qobject_cast<QQuickItem *>(panel->property("carousel").value<QObject *>());
        QVERIFY(carousel && carousel->property("hasFocusInside").toBool());
        QCOMPARE(carousel->property("focusedIndex").toInt(), 2);
        v.key(Qt::Key_Right); // the carousel keeps the mini guide's keys
        QCOMPARE(carousel->property("focusedIndex").toInt(), 3);
        QCOMPARE(v.state->currentIndex(), 2); // no zap
        v.key(Qt::Key_Up);
        QCOMPARE(v.focused(), v.item("castPlayHere"));
        v.key(Qt::Key_Return);
        v.advance(500);
        QVERIFY(!v.state->isCasting());
        QVERIFY(!v.item("castingPanel"));
        QVERIFY(v.item("videoBox")->isVisible());
        QCOMPARE(v.focused(), v.item("videoFocus"));
    }

    // A logo that cannot be loaded: the small Cast-connected icon instead.
    void castingPanelLogoThatFails()
    {
        View v(2, 5, QSize(1280, 720), true, QStringLiteral("http://127.0.0.1:9/logo.png"));
        v.scope.cast.setConnected(true);
        v.settle();
        QQuickItem *icon = v.item("castLogoIcon");
        QTRY_VERIFY(icon->property("font").value<QFont>().pixelSize() == 32);
        QCOMPARE(icon->property("text").toString(), QStringLiteral("\ue308"));
        QVERIFY(icon->isVisible());
    }

    // Choosing another channel in the panel's carousel sends it to the
    // receiver and keeps the panel.
    void castingPanelCarouselSendsTheChannel()
    {
        View v(2, 5, QSize(1280, 720));
        v.scope.cast.setConnected(true);
        v.settle();
        v.key(Qt::Key_Down);
        v.key(Qt::Key_Down);
        v.key(Qt::Key_Down);
        v.key(Qt::Key_Right);
        v.key(Qt::Key_Return);
        QCOMPARE(v.state->currentIndex(), 3);
        QVERIFY(v.state->isCasting());
        QCOMPARE(v.scope.cast.loads.last().title, QStringLiteral("Canal 4"));
        QCOMPARE(v.item("castChannelName")->property("text").toString(), QStringLiteral("Canal 4"));
        // The new carousel opens on the new channel with the focus.
        QQuickItem *carousel = qobject_cast<QQuickItem *>(v.item("castingPanel")->property("carousel").value<QObject *>());
        QTRY_COMPARE(carousel->property("focusedIndex").toInt(), 3);
    }
};

QTEST_MAIN(TestPlayerScreenView)
#include "tst_player_screen_view.moc"
