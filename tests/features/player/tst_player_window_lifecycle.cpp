// The player screen's dealings with its window and the application around
// it: the full-screen toggle over a fake window service, and the reaction to
// the application going to the background and coming back, over a real
// stream supervisor and a fake media player.
#include "core/platform/log.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/full_screen_controller.h"
#include "features/player/presentation/screens/player_screen/player_lifecycle.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/player_parts.h"

#include <QTest>

using namespace orvo;
using namespace orvo::test;

class TestPlayerWindowLifecycle : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> m_log;
    QStringList lines() const { return m_log->lines(); }

private slots:
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup()
    {
        for (const QString &line : m_log->lines())
            QVERIFY2(!line.contains(QLatin1String(TestScope::kPassword)), qPrintable(line));
        m_log.reset();
    }

    // --- Full screen ------------------------------------------------------------

    void toggleAsksTheWindowFirst()
    {
        TestScope scope;
        MountedContext mounted{scope};
        FullScreenController fullScreen{mounted.context};
        fullScreen.onFullScreenButton();
        QCOMPARE(lines(), (QStringList{"🔥 CLIC REGISTRADO A LA FUERZA", "📺 Botón presionado. Consultando estado...",
                                       "Estado actual: isFullScreen = false", "⬆️ Expandiendo pantalla"}));
        QCOMPARE(scope.windows.calls, (QStringList{"isFullScreen", "setFullScreen(true)"}));
        QVERIFY(fullScreen.isFullScreen());
        QCOMPARE(mounted.refreshes, 1);
        scope.windows.calls.clear();
        scope.windows.size = QSize(1920, 1080);
        fullScreen._toggleFullScreen();
        QCOMPARE(lines().mid(lines().size() - 3),
                 (QStringList{"📺 Botón presionado. Consultando estado...", "Estado actual: isFullScreen = true",
                              "⬇️ Achicando pantalla"}));
        QCOMPARE(scope.windows.calls, (QStringList{"isFullScreen", "setFullScreen(false)", "restoreFromMaximized",
                                                   "setSize(1280x720)", "center"}));
        QVERIFY(!fullScreen.isFullScreen());
        // A window made full screen by other means is recognised.
        scope.windows.fullScreen = true;
        scope.windows.calls.clear();
        fullScreen._toggleFullScreen();
        QCOMPARE(scope.windows.calls.at(1), QStringLiteral("setFullScreen(false)"));
        QVERIFY(!fullScreen.isFullScreen());
    }

    void failureKeepsTheFlag()
    {
        TestScope scope;
        MountedContext mounted{scope};
        FullScreenController fullScreen{mounted.context};
        scope.windows.failOn = QStringLiteral("setFullScreen(true)");
        fullScreen._toggleFullScreen();
        QVERIFY(lines().last().startsWith(QStringLiteral("❌ Error en el gestor de ventanas: ")));
        QVERIFY(!fullScreen.isFullScreen());
        QCOMPARE(mounted.refreshes, 0);
    }

    // --- Application lifecycle -----------------------------------------------------

    void lifecycleReaction()
    {
        TestScope scope{kTestServer};
        MountedContext mounted{scope};
        StreamSupervisor supervisor{mounted.context};
        PlayerLifecycle lifecycle{mounted.context, supervisor};
        lifecycle.subscribe();
        supervisor._initPlayer(scope.url("1"));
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
        QCOMPARE(player.opens.last().headers.value(QStringLiteral("User-Agent")), QStringLiteral("IPTVSmartersPro"));
        // Still playing on return (picture-in-picture): nothing to do.
        player.startPlayback();
        life.setState(AppLifecycle::State::Inactive);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada desde PiP: El video ya está corriendo, no hacer nada."));
        // A connected Cast session, or casting: ignored.
        life.setState(AppLifecycle::State::Paused);
        CastSession connected;
        connected.state = CastConnectionState::Connected;
        scope.cast.session = connected; // not reported to the screen
        const qsizetype opens = player.opens.size();
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada: Cast activo. Ignorando."));
        scope.cast.session.reset();
        mounted.context.setCasting(true);
        life.setState(AppLifecycle::State::Paused);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada: Cast activo. Ignorando."));
        QCOMPARE(player.opens.size(), opens);
        // Unsubscribed: no more reactions.
        lifecycle.unsubscribe();
        const qsizetype logged = lines().size();
        life.setState(AppLifecycle::State::Paused);
        life.setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().size(), logged);
    }

    void lifecycleWithNothingOpened()
    {
        TestScope scope{kTestServer};
        MountedContext mounted{scope};
        StreamSupervisor supervisor{mounted.context};
        PlayerLifecycle lifecycle{mounted.context, supervisor};
        lifecycle.subscribe();
        supervisor._initPlayer(QString());
        scope.scheduler.runPending();
        const int before = int(lines().size());
        scope.lifecycle().setState(AppLifecycle::State::Paused);
        scope.lifecycle().setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().size(), before);
        QVERIFY(scope.player()->opens.isEmpty());
    }
};

QTEST_MAIN(TestPlayerWindowLifecycle)
#include "tst_player_window_lifecycle.moc"
