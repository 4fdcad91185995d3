// The Cast button's flow (the picker, the connection 300 ms after a tap, its
// 20 s limit) and the casting panel's actions (pause/play, stop
// with its 500 ms pause and 3 s limit, leaving, playing here again) over a
// scriptable fake sender, the real stream supervisor, channel switcher and
// casting controller, a fake media player and the manual clock.
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/providers/platform_providers.h"
#include "features/player/presentation/screens/player_screen/cast_connection_flow.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/casting_panel.h"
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

using Answer = FakeCastSender::Answer;

const QString kConnecting = QStringLiteral("[CAST] Iniciando conexión...");
const QString kCalling = QStringLiteral("[CAST] Llamando a startSessionWithDevice...");
const QString kStarted = QStringLiteral("[CAST] Sesión iniciada OK");
const QString kTimeoutMessage = QStringLiteral("Tiempo agotado. Chromecast encendido y en la misma red?");
const QString kForcedDisconnect = QStringLiteral("CAST: Timeout al desconectar (forzando)");

CastDevice device(const QString &name, std::optional<QString> model = std::nullopt)
{
    return CastDevice{name, std::move(model), name.toLower()};
}

// Channels "1".."5" on channel 1 with the screen's parts started as the
// screen starts them; `open` plays the first channel (so the last playing
// address is set).
struct Rig {
    explicit Rig(bool open = true, const QString &server = kTestServer) : scope(server)
    {
        list = TestScope::channels(5);
        list[0].name = QStringLiteral("Canal 1");
        parts.subscribeLifecycle();
        if (open) {
            parts.openFirstChannel(PlaybackArgs(list[0], list));
            scope.player()->startPlayback();
        } else {
            parts.switcher.setUp(PlaybackArgs(list[0], list));
        }
        parts.subscribeCast();
        scope.scheduler.runPending();
        scope.cast.setDevices({device(QStringLiteral("Salón"), QStringLiteral("Chromecast Ultra")),
                               device(QStringLiteral("Estudio"))});
    }
    FakeCastSender &cast() { return scope.cast; }
    FakeMediaPlayer &player() { return *scope.player(); }
    void advance(qint64 ms) { scope.scheduler.advance(ms); }
    QString url(int index) { return scope.url(list.value(index).streamId); }
    bool isCasting() const { return mounted->context.isCasting(); }
    // A connected session, as the picker leaves it.
    void startCasting()
    {
        cast().startAnswer = Answer::Succeed;
        flow->onDeviceTapped(0);
        advance(CastConnectionFlow::kConnectDelayMs);
    }

    TestScope scope;
    PlayerParts parts{scope};
    MountedContext *const mounted = &parts.mounted;
    StreamSupervisor *const supervisor = &parts.supervisor;
    ChannelSwitcher *const switcher = &parts.switcher;
    CastingController *const casting = &parts.casting;
    CastConnectionFlow *const flow = &parts.castConnection;
    CastingPanel *const panel = &parts.castingPanel;
    LiveStreamList list;
};

} // namespace

class TestCastFlows : public QObject
{
    Q_OBJECT

    PasswordFreeLog m_log{TestScope::kPassword};
    QStringList lines() const { return m_log->lines(); }
    // The lines logged after the first one that equals `from`.
    QStringList linesFrom(const QString &from) const
    {
        const QStringList all = lines();
        const qsizetype at = all.indexOf(from);
        return at < 0 ? QStringList() : all.mid(at);
    }

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // The picker follows the device list live, in the sender's order.
    void pickerListsTheReceiversLive()
    {
        Rig r;
        QSignalSpy opened(r.flow, &CastConnectionFlow::pickerRequested);
        r.flow->handleCastConnection();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(r.cast().calls.last(), QStringLiteral("startDiscovery"));
        CastDeviceListModel *rows = r.flow->devices();
        QCOMPARE(rows->count(), 2);
        QCOMPARE(rows->data(rows->index(0), CastDeviceListModel::FriendlyNameRole).toString(), QStringLiteral("Salón"));
        QCOMPARE(rows->data(rows->index(0), CastDeviceListModel::ModelNameRole).toString(),
                 QStringLiteral("Chromecast Ultra"));
        QCOMPARE(rows->data(rows->index(1), CastDeviceListModel::HasModelRole).toBool(), false);
        r.cast().setDevices({});
        QCOMPARE(rows->count(), 0);
    }

    // The whole road from a tap to the receiver, with the lines of the
    // picker (Part order: tap, connection, session) and of the session
    // listener and the casting controller interleaved where they happen.
    void tapConnectsAfter300msAndCasts()
    {
        Rig r;
        QSignalSpy messages(&r.scope.navigator(), &Navigator::messageRequested);
        QSignalSpy closed(r.flow, &CastConnectionFlow::pickerCloseRequested);
        r.cast().startAnswer = Answer::Succeed;
        r.flow->handleCastConnection();
        m_log->clear();
        r.flow->onDeviceTapped(1);
        QCOMPARE(closed.size(), 1);
        QCOMPARE(lines(), QStringList{QStringLiteral("[CAST] Tap en dispositivo: Estudio")});
        r.advance(CastConnectionFlow::kConnectDelayMs - 1);
        QVERIFY(!r.cast().calls.contains(QStringLiteral("startSession Estudio")));
        r.advance(1);

        const QString hls = maskSecrets(CastingController::castAddress(r.url(0)));
        const QStringList expected = {
            QStringLiteral("[CAST] Tap en dispositivo: Estudio"),
            kConnecting,
            kCalling,
            // The connected session reaches the session listener first...
            QStringLiteral("CAST: Canal conectado. Enviando a la TV forzosamente..."),
            QStringLiteral("CAST: Enviando URL HLS limpia: ") + hls,
            // ...then the picker goes on with its own load.
            kStarted,
            QStringLiteral("[CAST] Cargando media: ") + maskSecrets(r.url(0)).left(50) + QStringLiteral("..."),
            QStringLiteral("CAST: Enviando URL HLS limpia: ") + hls,
        };
        QCOMPARE(lines(), expected);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QStringLiteral("Conectando a Estudio..."));
        QCOMPARE(messages[0][1].toInt(), 4000);
        // Discovery stops before the session starts; the local player stops.
        const QStringList calls = r.cast().calls;
        QVERIFY(calls.indexOf(QStringLiteral("stopDiscovery")) < calls.indexOf(QStringLiteral("startSession Estudio")));
        QVERIFY(r.isCasting());
        QVERIFY(r.player().calls.contains(QStringLiteral("stop")));
        QCOMPARE(r.cast().loads.size(), 2);
        QCOMPARE(r.cast().loads[1].contentId, CastingController::castAddress(r.url(0)));
    }

    // The 50-character cut is made on the masked address, so a password
    // running across the cut never shows in part.
    void loggedAddressIsMaskedThenCut_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("short address, whole") << QStringLiteral("http://127.0.0.1:9");
        QTest::newRow("password across the cut") << QStringLiteral("http://a-long-portal-name.example:8080");
        QTest::newRow("password beyond the cut") << QStringLiteral("http://a-very-very-long-portal-name.example.com:8080");
    }
    void loggedAddressIsMaskedThenCut()
    {
        QFETCH(QString, server);
        Rig r(true, server);
        r.startCasting();
        const QString masked = maskSecrets(r.url(0));
        const QString line = linesFrom(kStarted).value(1);
        QCOMPARE(line, QStringLiteral("[CAST] Cargando media: ") + masked.left(50) + QStringLiteral("..."));
        QVERIFY(!line.contains(QStringLiteral("Pw")));
    }

    // Whatever goes wrong while connecting: the error and its step in the
    // log, a message for the user, casting off, local playback kept or
    // brought back.
    void connectionFailures_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<qint64>("wait");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<QString>("message");
        QTest::newRow("start refused") << int(Answer::Fail) << qint64(0)
                                       << QStringList{QStringLiteral("[CAST] ERROR: sin receptor (prueba)"),
                                                      QStringLiteral("[CAST] Stack: startSessionWithDevice")}
                                       << QStringLiteral("Error: sin receptor (prueba)");
        QTest::newRow("no answer in 20 s") << int(Answer::Never) << qint64(20000)
                                           << QStringList{QStringLiteral("[CAST] TIMEOUT 20s"),
                                                          QStringLiteral("[CAST] ERROR: Conexión agotada"),
                                                          QStringLiteral("[CAST] Stack: startSessionWithDevice")}
                                           << kTimeoutMessage;
    }
    void connectionFailures()
    {
        QFETCH(int, answer);
        QFETCH(qint64, wait);
        QFETCH(QStringList, expectedLines);
        QFETCH(QString, message);
        Rig r;
        QSignalSpy messages(&r.scope.navigator(), &Navigator::messageRequested);
        r.cast().startAnswer = Answer(answer);
        r.flow->onDeviceTapped(0);
        r.advance(CastConnectionFlow::kConnectDelayMs);
        if (wait > 0) {
            r.advance(wait - 1);
            QCOMPARE(lines().last(), kCalling); // not a millisecond early
            r.advance(1);
        }
        QCOMPARE(linesFrom(kCalling).mid(1), expectedLines);
        QCOMPARE(messages.last()[0].toString(), message);
        QCOMPARE(messages.last()[1].toInt(), 4000);
        QVERIFY(!r.isCasting());
        // The local stream still plays: openStream leaves it untouched.
        const qsizetype opens = r.player().opens.size();
        r.advance(1000);
        QCOMPARE(r.player().opens.size(), opens);
        QVERIFY(r.cast().loads.isEmpty());
        // A session accepted after the time-out changes nothing of the step.
        if (Answer(answer) == Answer::Never) {
            m_log->clear();
            r.cast().answerStart(QStringLiteral("tarde"));
            QVERIFY(lines().isEmpty());
        }
    }

    // A failed connection reopens what played last when it was stopped
    // meanwhile (the session listener stopped it).
    void failedConnectionReopensALocalStreamThatWasStopped()
    {
        Rig r;
        r.cast().startAnswer = Answer::Never;
        r.flow->onDeviceTapped(0);
        r.advance(CastConnectionFlow::kConnectDelayMs);
        r.player().setPlaying(false); // stopped meanwhile
        r.advance(CastConnectionFlow::kSessionLimitMs);
        r.advance(ChannelSwitcher::kSwitchPauseMs);
        QCOMPARE(r.player().openedUrls().last(), r.url(0));
    }

    void emptyLastPlayingUrlStartsTheSessionButSendsNothing()
    {
        Rig r(false);
        QVERIFY(r.supervisor->lastPlayingUrl().isEmpty());
        r.startCasting();
        QCOMPARE(linesFrom(kStarted), (QStringList{kStarted, QStringLiteral(
                                           "[CAST] AVISO: _lastPlayingUrl vacío, no hay nada que enviar")}));
        QVERIFY(r.cast().loads.isEmpty());
        QVERIFY(r.isCasting()); // the session listener saw the session
    }

    // Leaving the screen during the 300 ms stops the step at once.
    void leavingDuringTheDelayStopsTheStep()
    {
        Rig r;
        r.cast().startAnswer = Answer::Succeed;
        m_log->clear();
        r.flow->onDeviceTapped(0);
        r.mounted->context.setMounted(false);
        r.advance(CastConnectionFlow::kConnectDelayMs);
        QCOMPARE(lines(), QStringList{QStringLiteral("[CAST] Tap en dispositivo: Salón")});
        QVERIFY(!r.cast().calls.contains(QStringLiteral("startSession Salón")));
    }

    // Leaving while the session starts: the step ends after its OK line.
    void leavingDuringTheSessionStartStopsAfterIt()
    {
        Rig r;
        r.cast().startAnswer = Answer::Never;
        r.flow->onDeviceTapped(0);
        r.advance(CastConnectionFlow::kConnectDelayMs);
        r.casting->cancelListeners();
        r.mounted->context.setMounted(false);
        r.cast().answerStart();
        QCOMPARE(lines().last(), kStarted);
        QVERIFY(r.cast().loads.isEmpty());
    }

    // --- The casting panel ---------------------------------------------

    // The button follows the receiver's state without any action, and a
    // press sends what it showed.
    void playPauseFollowsTheReceiver()
    {
        Rig r;
        QSignalSpy changed(r.panel, &CastingPanel::receiverPlayingChanged);
        r.startCasting();
        QVERIFY(!r.panel->receiverPlaying());
        r.cast().setPlayerState(CastPlayerState::Playing);
        QVERIFY(r.panel->receiverPlaying());
        m_log->clear();
        r.panel->playPause();
        QCOMPARE(r.cast().calls.last(), QStringLiteral("pause"));
        QCOMPARE(lines(), (QStringList{QStringLiteral("CAST: Botón Pausa/Play presionado"),
                                       QStringLiteral("CAST: Comando pausar enviado con éxito")}));
        r.cast().setPlayerState(CastPlayerState::Paused);
        QVERIFY(!r.panel->receiverPlaying());
        QCOMPARE(changed.size(), 2);
        r.panel->playPause();
        QCOMPARE(r.cast().calls.last(), QStringLiteral("play"));
        QCOMPARE(lines().last(), QStringLiteral("CAST: Comando reproducir enviado con éxito"));
        r.cast().commandError = QStringLiteral("sin medios");
        r.panel->playPause();
        QCOMPARE(lines().last(), QStringLiteral("CAST: ERROR al enviar comando - sin medios"));
    }

    void playPauseWithoutASessionSendsNothing()
    {
        Rig r;
        r.panel->playPause();
        QCOMPARE(lines().mid(lines().size() - 2), (QStringList{QStringLiteral("CAST: Botón Pausa/Play presionado"),
                                                              QStringLiteral("CAST: ERROR - No hay sesión activa de Cast")}));
        QVERIFY(!r.cast().calls.contains(QStringLiteral("play")));
    }

    // Stop: the media stops, 500 ms later the session ends; the session
    // listener brings the local stream back.
    void stopEndsTheSessionAfterAPause()
    {
        Rig r;
        r.startCasting();
        m_log->clear();
        r.panel->stop();
        QVERIFY(r.cast().stopRequested());
        QCOMPARE(r.cast().calls.last(), QStringLiteral("stopMedia"));
        r.advance(CastingPanel::kStopPauseMs - 1);
        QCOMPARE(r.cast().calls.last(), QStringLiteral("stopMedia"));
        QVERIFY(r.isCasting()); // the button does not end casting itself
        r.advance(1);
        QCOMPARE(r.cast().calls.last(), QStringLiteral("endSessionAndStopCasting"));
        QCOMPARE(lines(), (QStringList{
            QStringLiteral("CAST: Botón Detener presionado"),
            QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil..."),
            QStringLiteral("CAST: Sesión cerrada")}));
        QVERIFY(!r.isCasting());
        QVERIFY(!r.cast().stopRequested());
        QCOMPARE(r.player().calls.mid(r.player().calls.size() - 2), (QStringList{"volume 100", "play"}));
    }

    // An end that is never answered: the time-out line after 3 s, casting
    // stays on and the next connected report is swallowed once.
    void stopWithAnUnansweredEnd()
    {
        Rig r;
        r.startCasting();
        r.cast().endAnswers = false;
        r.panel->stop();
        r.advance(CastingPanel::kStopPauseMs + CastingPanel::kDisconnectLimitMs - 1);
        QVERIFY(!lines().contains(kForcedDisconnect));
        r.advance(1);
        QCOMPARE(lines().mid(lines().size() - 2), (QStringList{kForcedDisconnect, QStringLiteral("CAST: Sesión cerrada")}));
        QVERIFY(r.isCasting());
        QVERIFY(r.cast().stopRequested());
        const qsizetype loads = r.cast().loads.size();
        r.cast().setConnected(true);
        QVERIFY(!r.cast().stopRequested());
        QCOMPARE(r.cast().loads.size(), loads);
        r.cast().setConnected(true);
        QCOMPARE(r.cast().loads.size(), loads + 1);
    }

    void stopWhoseMediaStopFails()
    {
        Rig r;
        r.startCasting();
        r.cast().commandError = QStringLiteral("sin sesión de medios");
        r.panel->stop();
        r.advance(5000);
        QCOMPARE(lines().last(), QStringLiteral("CAST: Error desconectando Cast: sin sesión de medios"));
        QVERIFY(!r.cast().calls.contains(QStringLiteral("endSessionAndStopCasting")));
    }

    void leaveCasting()
    {
        Rig r;
        r.startCasting();
        m_log->clear();
        r.panel->leaveCasting();
        QCOMPARE(r.cast().calls.last(), QStringLiteral("endSession"));
        QVERIFY(!r.isCasting());
        QCOMPARE(lines().first(), QStringLiteral("CAST: Botón Dejar de transmitir presionado"));
        QCOMPARE(lines().last(), QStringLiteral("CAST: Sesión cerrada, UI actualizada"));
        // With no limit: an end that is never answered leaves the panel up.
        r.startCasting();
        r.cast().endAnswers = false;
        r.panel->leaveCasting();
        r.advance(60000);
        QVERIFY(r.isCasting());
        QCOMPARE(lines().last(), QStringLiteral("CAST: Botón Dejar de transmitir presionado"));
    }

    // "Reproducir en este dispositivo": back to the current channel locally,
    // also when the session's end is never answered or the media stop fails.
    void playHere_data()
    {
        QTest::addColumn<bool>("endAnswers");
        QTest::addColumn<QString>("commandError");
        QTest::addColumn<QStringList>("middle"); // lines between the press and the return
        QTest::newRow("answered") << true << QString()
                                  << QStringList{QStringLiteral(
                                         "CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil...")};
        QTest::newRow("end never answered") << false << QString() << QStringList{kForcedDisconnect};
        QTest::newRow("media stop fails") << false << QStringLiteral("receptor ocupado")
                                          << QStringList{QStringLiteral("CAST: Error al desconectar - receptor ocupado")};
    }
    void playHere()
    {
        QFETCH(bool, endAnswers);
        QFETCH(QString, commandError);
        QFETCH(QStringList, middle);
        Rig r;
        r.startCasting();
        r.switcher->zapToNext(); // channel 2 goes to the receiver
        r.cast().endAnswers = endAnswers;
        r.cast().commandError = commandError;
        m_log->clear();
        r.panel->playHere();
        r.advance(CastingPanel::kStopPauseMs + CastingPanel::kDisconnectLimitMs);
        QStringList expected{QStringLiteral("CAST: Botón Reproducir en este dispositivo presionado")};
        expected += middle;
        expected += QStringLiteral("CAST: Volviendo a local con: ") + maskSecrets(r.url(1));
        QCOMPARE(lines().mid(0, expected.size()), expected);
        QVERIFY(!r.isCasting());
        r.advance(ChannelSwitcher::kSwitchPauseMs);
        QCOMPARE(r.player().openedUrls().last(), r.url(1));
    }
};

QTEST_MAIN(TestCastFlows)
#include "tst_cast_flows.moc"
