// The casting controller over a fake Cast sender, a real stream supervisor
// and channel switcher, and a fake media player: following the session and
// the receiver's status, sending channels as HLS addresses, and coming back
// to local playback.
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_lifecycle.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/log_guard.h"
#include "support/player_parts.h"

#include <QSignalSpy>
#include <QTest>

using namespace orvo;
using namespace orvo::test;

namespace {

// Channels "1".."5" on channel 1, opened, then the Cast listeners installed:
// the screen's start order.
struct Rig {
    Rig()
    {
        list = TestScope::channels(5);
        parts.subscribeLifecycle();
        parts.openFirstChannel(PlaybackArgs(list[0], list), false);
        casting.installListeners();
        scope.scheduler.runPending();
    }
    FakeMediaPlayer &player() { return *scope.player(); }
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    QString url(int index) { return scope.url(list.value(index).streamId); }

    TestScope scope{kTestServer};
    PlayerParts parts{scope};
    MountedContext &mounted = parts.mounted;
    StreamSupervisor &supervisor = parts.supervisor;
    ChannelSwitcher &switcher = parts.switcher;
    CastingController &casting = parts.casting;
    LiveStreamList list;
};

} // namespace

class TestCastingController : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};
    QStringList lines() const { return m_log->lines(); }

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    void castAddressConversion_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("ts") << "http://h/live/u/p/1.ts" << "http://h/live/u/p/1.m3u8";
        QTest::newRow("upper case") << "http://h/LIVE/u/p/1.TS" << "http://h/LIVE/u/p/1.m3u8";
        QTest::newRow("query after ts") << "http://h/live/u/p/1.ts?x=1" << "http://h/live/u/p/1.ts?x=1";
        QTest::newRow("already hls") << "http://h/live/u/p/1.m3u8" << "http://h/live/u/p/1.m3u8";
    }
    void castAddressConversion()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(CastingController::castAddress(in), out);
    }

    // The session listener runs once at installation with the current
    // value: no session, nothing opened yet.
    void installationReportsTheCurrentSession()
    {
        TestScope scope{kTestServer};
        PlayerParts parts{scope};
        parts.casting.installListeners();
        QCOMPARE(lines(), QStringList{QStringLiteral(
            "CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local.")});
        QVERIFY(!parts.mounted.context.isCasting());
    }

    void castSessionConnectsAndDrops()
    {
        Rig r;
        r.scope.cast.setMediaStatus(CastMediaStatus{CastPlayerState::Idle, QStringLiteral("ERROR")});
        QCOMPARE(lines().last(), QStringLiteral("CAST CAÍDO -> Razón: ERROR"));
        // Connected: the local player stops and the channel goes to the TV.
        r.scope.cast.setConnected(true);
        QVERIFY(r.mounted.context.isCasting());
        QVERIFY(r.player().calls.contains(QStringLiteral("stop")));
        QVERIFY(lines().contains(QStringLiteral("CAST: Canal conectado. Enviando a la TV forzosamente...")));
        QCOMPARE(lines().last(), QStringLiteral("CAST: Enviando URL HLS limpia: ")
                                     + maskSecrets(CastingController::castAddress(r.url(0))));
        QCOMPARE(r.scope.cast.loads.size(), 1);
        const CastMediaInfo &load = r.scope.cast.loads[0];
        QVERIFY(!load.hasMetadata);
        QCOMPARE(load.contentType, QStringLiteral("application/x-mpegurl"));
        QCOMPARE(load.streamType, QStringLiteral("live"));
        QCOMPARE(load.contentUrl, QUrl(load.contentId));
        // Errors while casting are ignored.
        r.player().fail(QStringLiteral("Failed to open URL"));
        QVERIFY(!lines().contains(QStringLiteral("❌ ERROR EN STREAM: Failed to open URL")));
        // Dropped in the foreground with the same media loaded: play again.
        r.scope.cast.setConnected(false);
        QVERIFY(!r.mounted.context.isCasting());
        QCOMPARE(lines().last(),
                 QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil..."));
        QCOMPARE(r.player().calls.mid(r.player().calls.size() - 2), (QStringList{"volume 100", "play"}));
        // Dropped while another address is loaded: reopened 500 ms later.
        r.scope.cast.setConnected(true);
        r.switcher.zapToNext();
        r.scope.cast.setConnected(false);
        r.advance(500);
        QCOMPARE(r.player().openedUrls().last(), r.url(1));
        // In the background: the local player stays silent.
        r.scope.cast.setConnected(true);
        r.scope.lifecycle().setState(AppLifecycle::State::Paused);
        const qsizetype calls = r.player().calls.size();
        r.scope.cast.setConnected(false);
        QCOMPARE(lines().last(), QStringLiteral(
            "CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local."));
        QCOMPARE(r.player().calls.size(), calls);
        // Back in the foreground, the lifecycle reopens the local stream.
        r.scope.lifecycle().setState(AppLifecycle::State::Resumed);
        QCOMPARE(lines().last(), QStringLiteral("App reanudada desde Background: Reconectando reproductor LOCAL"));
        r.advance(2000);
        QCOMPARE(r.player().openedUrls().last(), r.url(1));
    }

    void castFailuresEndCasting()
    {
        Rig r;
        r.scope.cast.loadError = QStringLiteral("sin respuesta");
        r.scope.cast.setConnected(true);
        QCOMPARE(lines().last(), QStringLiteral("CAST ERROR: sin respuesta"));
        QVERIFY(!r.mounted.context.isCasting());
        QCOMPARE(r.player().calls.count(QStringLiteral("play")), 0); // not restarted
        // Nothing to cast.
        r.scope.clearSession();
        r.casting.startCasting(QString());
        QCOMPARE(lines().last(), QStringLiteral("CAST ERROR: La URL del canal está vacía"));
    }

    void castStopRequestSwallowsOneConnectedReport()
    {
        Rig r;
        r.scope.cast.setStopRequested(true);
        r.scope.cast.setConnected(true);
        QVERIFY(!r.mounted.context.isCasting());
        QVERIFY(!r.scope.cast.stopRequested());
        r.scope.cast.setConnected(true);
        QVERIFY(r.mounted.context.isCasting());
    }

    // A channel switch while casting: the receiver gets it with its name
    // and the screen says so for 4 s; a receiver that cannot load ends
    // casting.
    void sendToReceiver()
    {
        Rig r;
        QSignalSpy message(&r.scope.navigator(), &Navigator::messageRequested);
        r.scope.cast.setConnected(true);
        const qsizetype loadsAtConnect = r.scope.cast.loads.size();
        r.casting.sendToReceiver(r.url(1), QStringLiteral("Canal 2"));
        QCOMPARE(r.scope.cast.loads.size(), loadsAtConnect + 1);
        const CastMediaInfo &info = r.scope.cast.loads.last();
        QCOMPARE(info.contentId, CastingController::castAddress(r.url(1)));
        QVERIFY(info.contentId.endsWith(QLatin1String("/2.m3u8")));
        QVERIFY(info.hasMetadata);
        QCOMPARE(info.title, QStringLiteral("Canal 2"));
        QCOMPARE(info.releaseDate, QStringLiteral("2020-01-01"));
        QCOMPARE(message.size(), 1);
        QCOMPARE(message.first().at(0).toString(), QStringLiteral("Reproduciendo Canal 2 en TV"));
        QCOMPARE(message.first().at(1).toInt(), 4000);
        r.scope.cast.loadError = QStringLiteral("receptor ocupado");
        r.casting.sendToReceiver(r.url(2), QStringLiteral("Canal 3"));
        QCOMPARE(lines().at(lines().size() - 1), QStringLiteral("CAST: Error load: receptor ocupado"));
        QVERIFY(!r.mounted.context.isCasting());
    }

    void loadWithoutTitleUsesTheCurrentChannelsName()
    {
        Rig r;
        r.casting.loadOnReceiver(r.url(0));
        QCOMPARE(r.scope.cast.loads.last().title, QStringLiteral("Canal 1"));
        QCOMPARE(r.scope.cast.loads.last().subtitle, QString());
    }

    // A failed load is handled (logged, casting ends) and then handed to
    // the caller that asked to hear of it.
    void loadFailureIsPassedOn()
    {
        Rig r;
        r.scope.cast.setConnected(true);
        r.scope.cast.loadError = QStringLiteral("LOAD_FAILED");
        CastResult heard;
        r.casting.loadOnReceiver(r.url(1), QStringLiteral("Canal 2"), [&](const CastResult &result) { heard = result; });
        QCOMPARE(heard.message, QStringLiteral("LOAD_FAILED"));
        QVERIFY(!heard.ok());
        QCOMPARE(lines().last(), QStringLiteral("CAST: Error load: LOAD_FAILED"));
        QVERIFY(!r.mounted.context.isCasting());
        // An empty address sends nothing.
        r.casting.loadOnReceiver(QString());
        QCOMPARE(r.scope.cast.loads.size(), 2);
    }

    void discoveryPausesWhileTheLocalStreamBuffers()
    {
        Rig r;
        r.casting.onLocalBuffering(true);
        QCOMPARE(r.scope.cast.discoveryStops, 1);
        r.casting.onLocalBuffering(false);
        QCOMPARE(r.scope.cast.discoveryStarts, 1);
    }

    void nothingAnswersOnceTheListenersAreGone()
    {
        Rig r;
        r.casting.cancelListeners();
        r.scope.cast.setConnected(true);
        QVERIFY(!r.mounted.context.isCasting());
        QVERIFY(r.scope.cast.loads.isEmpty());
    }
};

QTEST_MAIN(TestCastingController)
#include "tst_casting_controller.moc"
