// The player screen's dealings with its window and the application around
// it: the full-screen toggle over a fake window service, and the reaction to
// the application going to the background and coming back, over a real
// stream supervisor and a fake media player.
#include "core/platform/log.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/full_screen_controller.h"
#include "features/player/presentation/screens/player_screen/player_lifecycle.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/log_guard.h"
#include "support/player_parts.h"

#include <QTest>

using namespace orvo;
using namespace orvo::test;

class TestPlayerWindowLifecycle : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};
    QStringList lines() const { return m_log->lines(); }

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // --- Full screen ------------------------------------------------------------

    void toggleAsksTheWindowFirst()
    {
        TestScope scope;
        PlayerParts parts{scope};
        MountedContext &mounted = parts.mounted;
        FullScreenController &fullScreen = parts.fullScreen;
        fullScreen.onFullScreenButton();
        QCOMPARE(lines(), (QStringList{"🔥 CLIC REGISTRADO A LA FUERZA", "📺 Botón presionado. Consultando estado...",
                                       "Estado actual: isFullScreen = false", "⬆️ Expandiendo pantalla"}));
        // The controller asks the window service for its current state before acting, so the
        // decision follows the window and not only its own flag.
        QCOMPARE(scope.windows.calls, (QStringList{"isFullScreen", "setFullScreen(true)"}));
        QVERIFY(fullScreen.isFullScreen());
        // A successful change refreshes the mounted context once, which the failure test checks
        // never happens on error.
        QCOMPARE(mounted.refreshes, 1);
        scope.windows.calls.clear();
        // With the window at 1920x1080, leaving full screen still restores it from maximized, sets
        // 1280x720 and centres it, so the exit size does not depend on the size before.
        scope.windows.size = QSize(1920, 1080);
        fullScreen.toggleFullScreen();
        // Only the last three lines are compared, since the first toggle's lines are still in the
        // log; this path writes no forced-click line, which the button path adds before the same
        // query.
        QCOMPARE(lines().mid(lines().size() - 3),
                 (QStringList{"📺 Botón presionado. Consultando estado...", "Estado actual: isFullScreen = true",
                              "⬇️ Achicando pantalla"}));
        QCOMPARE(scope.windows.calls, (QStringList{"isFullScreen", "setFullScreen(false)", "restoreFromMaximized",
                                                   "setSize(1280x720)", "center"}));
        QVERIFY(!fullScreen.isFullScreen());
        // A window made full screen by other means is recognised.
        scope.windows.fullScreen = true;
        scope.windows.calls.clear();
        fullScreen.toggleFullScreen();
        // Index 1 skips the isFullScreen query that always comes first.
        QCOMPARE(scope.windows.calls.at(1), QStringLiteral("setFullScreen(false)"));
        QVERIFY(!fullScreen.isFullScreen());
    }

    void failureKeepsTheFlag()
    {
        TestScope scope;
        PlayerParts parts{scope};
        MountedContext &mounted = parts.mounted;
        FullScreenController &fullScreen = parts.fullScreen;
        // failOn makes the fake fail exactly this call, so entering full screen errors inside the
        // window service.
        scope.windows.failOn = QStringLiteral("setFullScreen(true)");
        fullScreen.toggleFullScreen();
        QVERIFY(lines().last().startsWith(QStringLiteral("❌ Error en el gestor de ventanas: ")));
        // On failure the flag stays false and no refresh happens, so the screen never shows a
        // change the window did not make.
        QVERIFY(!fullScreen.isFullScreen());
        QCOMPARE(mounted.refreshes, 0);
    }

    // --- Application lifecycle -----------------------------------------------------

    void lifecycleReaction()
    {
        TestScope scope{kTestServer};
        PlayerParts parts{scope};
        MountedContext &mounted = parts.mounted;
        StreamSupervisor &supervisor = parts.supervisor;
        PlayerLifecycle &lifecycle = parts.lifecycle;
        // Subscribing comes before any state change; the reactions below depend on it, and the
        // test's end shows that unsubscribing stops them.
        lifecycle.subscribe();
        supervisor.loadStream(scope.url("1"));
        // Running the pending work lets the scheduled open happen, so the fake player exists
        // before it is taken below.
        scope.scheduler.runPending();
        FakeMediaPlayer &player = *scope.player();
        AppLifecycle &life = scope.lifecycle();
        // Playing: going away pauses, coming back reopens at the live edge.
        player.startPlayback();
        life.setState(AppLifecycle::State::Paused);
        QCOMPARE(player.calls.last(), QStringLiteral("pause"));
        QCOMPARE(lifecycle.state(), AppLifecycle::State::Paused);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada desde Background: Reconectando reproductor LOCAL"));
        QCOMPARE(player.openedUrls().last(), scope.url("1"));
        // The reopen sends the same User-Agent header as a normal open.
        QCOMPARE(player.opens.last().headers.value(QStringLiteral("User-Agent")), QStringLiteral("IPTVSmartersPro"));
        // Still playing on return (picture-in-picture): nothing to do.
        player.startPlayback();
        // Inactive without Paused does not pause the player, so on Resumed the video is still
        // running and the screen leaves it alone.
        life.setState(AppLifecycle::State::Inactive);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada desde PiP: El video ya está corriendo, no hacer nada."));
        // A connected Cast session, or casting: ignored.
        life.setState(AppLifecycle::State::Paused);
        CastSession connected;
        connected.state = CastConnectionState::Connected;
        // The session is set only on the fake cast service, yet the resume still sees it and
        // ignores the change.
        scope.cast.session = connected; // not reported to the screen
        // The open count taken here covers both Cast cases, so the comparison after them shows
        // neither resume reopened the stream.
        const qsizetype opens = player.opens.size();
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada: Cast activo. Ignorando."));
        scope.cast.session.reset();
        // Casting flagged on the context is the second way the resume is ignored, with the same
        // line as a connected session.
        mounted.context.setCasting(true);
        life.setState(AppLifecycle::State::Paused);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada: Cast activo. Ignorando."));
        QCOMPARE(player.opens.size(), opens);
        // Unsubscribed: no more reactions.
        lifecycle.unsubscribe();
        // Counting lines after unsubscribing shows the Paused and Resumed changes below log
        // nothing at all.
        const qsizetype logged = lines().size();
        life.setState(AppLifecycle::State::Paused);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().size(), logged);
    }

    void lifecycleWithNothingOpened()
    {
        TestScope scope{kTestServer};
        PlayerParts parts{scope};
        StreamSupervisor &supervisor = parts.supervisor;
        PlayerLifecycle &lifecycle = parts.lifecycle;
        lifecycle.subscribe();
        // An empty URL leaves no stream open, so the resume has nothing to reconnect: no line is
        // logged and the player records no open.
        supervisor.loadStream(QString());
        scope.scheduler.runPending();
        const int before = int(lines().size());
        scope.lifecycle().setState(AppLifecycle::State::Paused);
        scope.lifecycle().setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().size(), before);
        QVERIFY(scope.player()->opens.isEmpty());
    }
};

// QTEST_MAIN supplies main, and the moc include builds the meta-object code for the Q_OBJECT class
// declared in this file.
QTEST_MAIN(TestPlayerWindowLifecycle)
#include "tst_player_window_lifecycle.moc"
