// The network Cast sender against orvo_fake_receiver on loopback: real
// sockets and TLS, the receiver's own protobuf codec, the local portal's HLS
// for LOAD. Every time rule (heartbeats, limits, the 2 s coalescing window,
// the caller's 20 s wait) runs on the manual scheduler; the network runs on
// the real event loop.
#include "core/platform/log.h"
#include "core/platform/scheduler.h"
#include "features/player/data/cast/cast_v2_sender.h"
#include "features/player/domain/player_providers.h"
#include "features/player/presentation/screens/player_screen/cast_connection_flow.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/casting_panel.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "support/log_guard.h"
#include "support/fake_receiver.h"
#include "support/test_scope.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <csignal>

using namespace orvo;
using namespace orvo::test;
using json = nlohmann::json;

namespace {

const char *const kPassword = TestScope::kPassword;

// A command's outcome, filled in when its completion runs.
struct Outcome {
    bool done = false;
    CastResult result;
    QString error; // the result's message: empty when done
    CastDone callback()
    {
        return [this](const CastResult &r) {
            done = true;
            result = r;
            error = r.message;
        };
    }
    bool wait() { return waitUntil([this] { return done; }); }
};

// One sender over the manual clock, listing one local receiver by address.
struct Rig {
    explicit Rig(const QStringList &receiverArgs = {}) : receiver(receiverArgs)
    {
        sender = std::make_unique<CastV2Sender>(scheduler, nullptr, QList<CastReceiverEndpoint>{receiver.endpoint()});
        QObject::connect(sender.get(), &CastSender::sessionChanged, [this](const std::optional<CastSession> &s) {
            states.append(s ? s->state : CastConnectionState::Disconnected);
        });
        QObject::connect(sender.get(), &CastSender::mediaStatusChanged,
                         [this](const std::optional<CastMediaStatus> &s) { statuses.append(s); });
    }

    CastConnectionState state() const
    {
        const auto s = sender->currentSession();
        return s ? s->state : CastConnectionState::Disconnected;
    }
    bool connected() const { return state() == CastConnectionState::Connected; }
    CastDevice device()
    {
        sender->startDiscovery();
        return sender->devices().value(0);
    }
    bool connect()
    {
        Outcome o;
        sender->startSession(device(), &context, o.callback());
        return o.wait() && o.error.isEmpty() && connected();
    }
    bool waitForState(CastConnectionState s) { return waitUntil([&] { return state() == s; }); }
    bool waitForPlayer(CastPlayerState p, int ms = 30000)
    {
        return waitUntil([&] { return sender->mediaStatus() && sender->mediaStatus()->playerState == p; }, ms);
    }
    // A message the receiver sends now and the sender answers: once the
    // answer is back, everything the receiver sent before it has arrived.
    bool roundTrip()
    {
        const size_t before = receiver.messages(castns::kHeartbeat, "PONG").size();
        return receiver.command(QStringLiteral("ping")) && receiver.waitForMessage(castns::kHeartbeat, "PONG", int(before) + 1, 5000);
    }

    ManualScheduler scheduler;
    QObject context;
    FakeReceiver receiver;
    std::unique_ptr<CastV2Sender> sender;
    QList<CastConnectionState> states;
    QList<std::optional<CastMediaStatus>> statuses;
};

CastMediaInfo channelInfo(const QString &tsAddress, const QString &title)
{
    const QString hls = CastingController::castAddress(tsAddress);
    CastMediaInfo info;
    info.contentId = hls;
    info.contentUrl = QUrl(hls);
    info.hasMetadata = !title.isEmpty();
    info.title = title;
    info.releaseDate = QStringLiteral("2020-01-01");
    return info;
}

// A JSON value as text, for comparisons: texts as they are, the rest dumped.
QString str(const json &v) { return QString::fromStdString(v.is_string() ? v.get<std::string>() : v.dump()); }

int ignoredLines(const LogCapture &log)
{
    int n = 0;
    for (const QString &line : log.lines())
        n += line.startsWith(QLatin1String("[CAST] Mensaje del receptor ignorado")) ? 1 : 0;
    return n;
}

} // namespace

class CastSenderTest : public QObject
{
    Q_OBJECT

private:
    PasswordFreeLog m_log{kPassword};

private slots:
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    void receiverIsListedAndTheSessionConnects()
    {
        Rig rig;
        QVERIFY(rig.receiver.isRunning());
        // Empty at start; the receivers by address join with discovery.
        QVERIFY(rig.sender->devices().isEmpty());
        QVERIFY(!rig.sender->currentSession());
        QSignalSpy listed(rig.sender.get(), &CastSender::devicesChanged);
        rig.sender->startDiscovery();
        QCOMPARE(listed.size(), 1);
        const CastDevice device = rig.sender->devices().value(0);
        QCOMPARE(device.friendlyName, QStringLiteral("Salón"));
        QVERIFY(!device.modelName);

        Outcome started;
        rig.sender->startSession(device, &rig.context, started.callback());
        QCOMPARE(rig.states, QList{CastConnectionState::Connecting});
        QVERIFY(!started.done); // never inside the call
        QVERIFY(started.wait());
        QCOMPARE(started.error, QString());
        QCOMPARE(rig.states, (QList{CastConnectionState::Connecting, CastConnectionState::Connected}));
        QCOMPARE(rig.sender->currentSession()->device.friendlyName, QStringLiteral("Salón"));

        // On the wire: platform connection, LAUNCH of the default media
        // receiver, then the application's own transport.
        QVERIFY(rig.receiver.waitForMessage(castns::kMedia, "GET_STATUS"));
        std::vector<json> wire;
        for (const json &e : rig.receiver.events()) {
            if (e.value("event", "") == "message")
                wire.push_back(e);
        }
        QVERIFY(wire.size() >= 4);
        for (const json &m : wire) {
            QCOMPARE(m["protocol_version"].get<int>(), 0);
            QCOMPARE(m["source"].get<std::string>(), std::string("sender-0"));
        }
        QCOMPARE(str(wire[0]["payload"]["type"]), QStringLiteral("CONNECT"));
        QCOMPARE(str(wire[0]["destination"]), QStringLiteral("receiver-0"));
        QCOMPARE(str(wire[1]["payload"]["type"]), QStringLiteral("LAUNCH"));
        QCOMPARE(str(wire[1]["payload"]["appId"]), QStringLiteral("CC1AD845"));
        QVERIFY(wire[1]["payload"]["requestId"].is_number_integer());
        QCOMPARE(str(wire[2]["payload"]["type"]), QStringLiteral("CONNECT"));
        QCOMPARE(str(wire[2]["destination"]), QStringLiteral("web-1"));
        QCOMPARE(str(wire[3]["namespace"]), QString::fromLatin1(castns::kMedia));
        QCOMPARE(str(wire[3]["destination"]), QStringLiteral("web-1"));

        // The same receiver again: nothing new happens.
        Outcome again;
        rig.sender->startSession(device, &rig.context, again.callback());
        QVERIFY(again.wait());
        QCOMPARE(again.error, QString());
        QCOMPARE(rig.receiver.messages(castns::kReceiver, "LAUNCH").size(), size_t(1));
        QCOMPARE(rig.states.size(), 2);
    }

    void loadPlaysTheHlsAddressAndPausePlayStopFollow()
    {
        FakePortal portal({QStringLiteral("--password"), QLatin1String(kPassword)});
        QVERIFY(portal.isRunning());
        Rig rig;
        QVERIFY(rig.connect());
        const QString ts = portal.streamUrl(QStringLiteral("1"), QStringLiteral("demo"), QLatin1String(kPassword));
        const CastMediaInfo info = channelInfo(ts, QStringLiteral("Canal 1"));
        QVERIFY(info.contentId.endsWith(QLatin1String("/1.m3u8")));

        // The picker and the session listener both load the same channel:
        // the receiver gets one LOAD.
        Outcome first, second;
        rig.sender->loadMedia(info, &rig.context, first.callback());
        rig.sender->loadMedia(info, &rig.context, second.callback());
        QVERIFY(first.wait() && second.wait());
        QCOMPARE(first.error, QString());
        QCOMPARE(second.error, QString());
        QVERIFY(rig.waitForPlayer(CastPlayerState::Playing));
        QVERIFY(rig.roundTrip());
        const std::vector<json> loads = rig.receiver.messages(castns::kMedia, "LOAD");
        QCOMPARE(loads.size(), size_t(1));
        const json &load = loads[0];
        QCOMPARE(load["media"]["contentId"].get<std::string>(), info.contentId.toStdString());
        QCOMPARE(load["media"]["contentUrl"].get<std::string>(), info.contentId.toStdString());
        QCOMPARE(str(load["media"]["streamType"]), QStringLiteral("LIVE"));
        QCOMPARE(str(load["media"]["contentType"]), QStringLiteral("application/x-mpegurl"));
        QCOMPARE(str(load["media"]["metadata"]["metadataType"]), QStringLiteral("1"));
        QCOMPARE(str(load["media"]["metadata"]["title"]), QStringLiteral("Canal 1"));
        QCOMPARE(str(load["media"]["metadata"]["subtitle"]), QStringLiteral(""));
        QCOMPARE(str(load["media"]["metadata"]["releaseDate"]), QStringLiteral("2020-01-01"));
        QCOMPARE(str(load["autoplay"]), QStringLiteral("true"));
        // The receiver fetched the playlist's first segment.
        const auto fetched = [&] {
            for (const json &e : rig.receiver.events())
                if (e.value("event", "") == "fetch")
                    return e;
            return json();
        }();
        QCOMPARE(fetched.value("ok", false), true);
        QVERIFY(QString::fromStdString(fetched.value("detail", "")).contains(QLatin1String("/1/")));
        // BUFFERING came first.
        QVERIFY(rig.statuses.size() >= 2);
        QCOMPARE(rig.statuses.front()->playerState, CastPlayerState::Buffering);

        // Pause and play wait for the receiver's answer.
        Outcome paused;
        rig.sender->pause(&rig.context, paused.callback());
        QVERIFY(paused.wait());
        QCOMPARE(paused.error, QString());
        QCOMPARE(rig.sender->mediaStatus()->playerState, CastPlayerState::Paused);
        Outcome played;
        rig.sender->play(&rig.context, played.callback());
        QVERIFY(played.wait());
        QCOMPARE(played.error, QString());
        QCOMPARE(rig.sender->mediaStatus()->playerState, CastPlayerState::Playing);
        const json pause = rig.receiver.messages(castns::kMedia, "PAUSE").at(0);
        // Commands name the media session the receiver reported.
        for (const json &e : rig.receiver.events()) {
            if (e.value("event", "") == "media-state") {
                QCOMPARE(str(pause["mediaSessionId"]), str(e["mediaSessionId"]));
                break;
            }
        }

        // Stop: the receiver goes idle; with nothing loaded, pause fails and
        // stop has nothing left to do.
        Outcome stopped;
        rig.sender->stopMedia(&rig.context, stopped.callback());
        QVERIFY(stopped.wait());
        QCOMPARE(stopped.error, QString());
        QCOMPARE(rig.sender->mediaStatus()->playerState, CastPlayerState::Idle);
        QCOMPARE(rig.sender->mediaStatus()->idleReason, QStringLiteral("CANCELLED"));
        Outcome pauseAfter, stopAfter;
        QVERIFY(rig.roundTrip());
        rig.sender->stopMedia(&rig.context, stopAfter.callback());
        QVERIFY(stopAfter.wait());
        QCOMPARE(stopAfter.error, QString());

        // The same load 2 s later, or another title at once, is sent.
        rig.scheduler.advance(2000);
        Outcome third, fourth;
        rig.sender->loadMedia(info, &rig.context, third.callback());
        rig.sender->loadMedia(channelInfo(ts, QStringLiteral("Canal 1 HD")), &rig.context, fourth.callback());
        QVERIFY(third.wait() && fourth.wait());
        QVERIFY(rig.receiver.waitForMessage(castns::kMedia, "LOAD", 3));
        QVERIFY(rig.waitForPlayer(CastPlayerState::Playing));

        // An address the receiver cannot fetch ends idle with an error.
        Outcome broken;
        rig.sender->loadMedia(channelInfo(portal.streamUrl(QStringLiteral("999"), QStringLiteral("demo"), QLatin1String(kPassword)),
                                          QStringLiteral("Canal 999")),
                              &rig.context, broken.callback());
        QVERIFY(broken.wait());
        QVERIFY(rig.waitForPlayer(CastPlayerState::Idle));
        QCOMPARE(rig.sender->mediaStatus()->idleReason, QStringLiteral("ERROR"));
        rig.sender->pause(&rig.context, pauseAfter.callback());
        QVERIFY(pauseAfter.wait());
        QCOMPARE(pauseAfter.error, QString()); // the receiver still holds that media

        // A receiver whose player gives up with a reason of its own.
        QVERIFY(rig.receiver.command(QStringLiteral("fault idle:FINISHED")));
        Outcome finished;
        rig.sender->loadMedia(channelInfo(ts, QStringLiteral("Canal 1 (2)")), &rig.context, finished.callback());
        QVERIFY(finished.wait());
        QVERIFY(waitUntil([&] { return rig.sender->mediaStatus()->idleReason == QLatin1String("FINISHED"); }, 30000));
        QVERIFY(rig.receiver.command(QStringLiteral("fault none")));

        // A LOAD the receiver refuses: handed over, then idle with an error.
        QVERIFY(rig.receiver.command(QStringLiteral("fault load-failed")));
        Outcome refused;
        rig.sender->loadMedia(info, &rig.context, refused.callback());
        QVERIFY(refused.wait());
        QCOMPARE(refused.error, QString());
        QVERIFY(waitUntil([&] { return rig.sender->mediaStatus()->idleReason == QLatin1String("ERROR"); }));
        QCOMPARE(rig.sender->mediaStatus()->playerState, CastPlayerState::Idle);
        QVERIFY(m_log->contains(QStringLiteral("[CAST] El receptor no pudo cargar el canal")));
    }

    void endingTheSession()
    {
        Rig rig;
        // Nothing to end.
        Outcome none;
        rig.sender->endSession(&rig.context, none.callback());
        QVERIFY(none.wait());
        QCOMPARE(none.result.kind, CastResult::Kind::NoSession);

        // End: the virtual connections close, the application keeps running.
        QVERIFY(rig.connect());
        Outcome ended;
        rig.sender->endSession(&rig.context, ended.callback());
        QVERIFY(ended.wait());
        QVERIFY(ended.result.ok());
        QCOMPARE(rig.states.mid(2), (QList{CastConnectionState::Disconnecting, CastConnectionState::Disconnected}));
        QVERIFY(!rig.sender->mediaStatus());
        QVERIFY(rig.receiver.waitForEvent("disconnected"));
        const auto closes = rig.receiver.events();
        QCOMPARE(countWhere(closes, [](const json &e) {
                     return e.value("event", "") == "message" && e.contains("payload") && e["payload"].value("type", "") == "CLOSE";
                 }),
                 2);
        QCOMPARE(countWhere(closes, [](const json &e) { return e.value("event", "") == "app-stopped"; }), 0);

        // End and stop casting: STOP of the application, answered.
        QVERIFY(rig.connect());
        Outcome stopped;
        rig.sender->endSessionAndStopCasting(&rig.context, stopped.callback());
        QCOMPARE(rig.state(), CastConnectionState::Disconnecting);
        QVERIFY(stopped.wait());
        QVERIFY(stopped.result.ok());
        QCOMPARE(rig.state(), CastConnectionState::Disconnected);
        const json stop = rig.receiver.messages(castns::kReceiver, "STOP").at(0);
        QVERIFY(stop["sessionId"].is_string() && !stop["sessionId"].get<std::string>().empty());
        QVERIFY(rig.receiver.waitForEvent("app-stopped"));

        // A STOP never answered: the sender gives up within the callers' 3 s.
        QVERIFY(rig.receiver.command(QStringLiteral("fault no-stop-answer")));
        QVERIFY(rig.connect());
        Outcome unanswered;
        rig.sender->endSessionAndStopCasting(&rig.context, unanswered.callback());
        QVERIFY(rig.receiver.waitForMessage(castns::kReceiver, "STOP", 2));
        rig.scheduler.advance(2499);
        QVERIFY(!unanswered.done);
        rig.scheduler.advance(1);
        QVERIFY(unanswered.wait());
        QCOMPARE(unanswered.result.kind, CastResult::Kind::NoAnswer);
        QCOMPARE(rig.state(), CastConnectionState::Disconnected);
    }

    void receiverGoneEndsTheSession_data()
    {
        QTest::addColumn<QString>("fault"); // set before the session starts
        QTest::addColumn<QString>("how");   // done once it is connected
        QTest::newRow("connection dropped") << QString() << QStringLiteral("drop");
        QTest::newRow("connection dropped after 0.3 s") << QStringLiteral("fault drop-after:0.3") << QString();
        QTest::newRow("application stopped on the TV") << QString() << QStringLiteral("stop-app");
        QTest::newRow("receiver process killed") << QString() << QStringLiteral("kill");
        QTest::newRow("frame over 64 KiB") << QString() << QStringLiteral("send oversized");
        QTest::newRow("frame cut by the close") << QString() << QStringLiteral("send truncated");
    }

    void receiverGoneEndsTheSession()
    {
        QFETCH(QString, fault);
        QFETCH(QString, how);
        Rig rig;
        if (!fault.isEmpty())
            QVERIFY(rig.receiver.command(fault));
        QVERIFY(rig.connect());
        if (how == QLatin1String("kill"))
            rig.receiver.kill();
        else if (!how.isEmpty())
            QVERIFY(rig.receiver.command(how));
        QVERIFY(rig.waitForState(CastConnectionState::Disconnected));
        QCOMPARE(rig.states.last(), CastConnectionState::Disconnected);
        QVERIFY(!rig.sender->mediaStatus());
        QVERIFY(m_log->contains(QStringLiteral("[CAST] Sesión terminada: ")));
        // Commands now fail at once.
        Outcome play;
        rig.sender->play(&rig.context, play.callback());
        QVERIFY(play.wait());
        QCOMPARE(play.error, QStringLiteral("No hay sesión de Cast"));
        QCOMPARE(play.result.kind, CastResult::Kind::NoSession);
    }

    void heartbeatsKeepTheSessionAndSilenceEndsIt()
    {
        Rig rig;
        QVERIFY(rig.connect());
        // The receiver PINGs, the sender answers; the sender PINGs every 5 s.
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(rig.roundTrip());
            rig.scheduler.advance(5000);
            QVERIFY(rig.receiver.waitForMessage(castns::kHeartbeat, "PING", i));
            QVERIFY(rig.connected());
        }
        // Last word from the receiver now; then it hangs.
        QVERIFY(rig.roundTrip());
        QVERIFY(rig.receiver.command(QStringLiteral("fault no-pong")));
        rig.scheduler.advance(14999);
        QVERIFY(rig.connected());
        QVERIFY(rig.receiver.waitForMessage(castns::kHeartbeat, "PING", 5));
        rig.scheduler.advance(1);
        QCOMPARE(rig.state(), CastConnectionState::Disconnected);
        QVERIFY(m_log->contains(QStringLiteral("[CAST] Sesión terminada: el receptor no responde desde hace 15 s")));
    }

    void hungReceiverTimesCommandsOut()
    {
        Rig rig;
        QVERIFY(rig.connect());
        // Media the receiver cannot fetch: idle, but with a media session.
        Outcome load;
        rig.sender->loadMedia(channelInfo(QStringLiteral("http://127.0.0.1:9/live/u/p/1.ts"), {}), &rig.context, load.callback());
        QVERIFY(rig.waitForPlayer(CastPlayerState::Idle));
        QVERIFY(rig.roundTrip());
        ::kill(pid_t(rig.receiver.processId()), SIGSTOP);
        Outcome paused;
        rig.sender->pause(&rig.context, paused.callback());
        rig.scheduler.advance(4999);
        QTest::qWait(20);
        QVERIFY(!paused.done);
        rig.scheduler.advance(1);
        QVERIFY(paused.wait());
        QCOMPARE(paused.error, QStringLiteral("El receptor no respondió"));
        QCOMPARE(paused.result.kind, CastResult::Kind::NoAnswer);
        rig.scheduler.advance(10000);
        QCOMPARE(rig.state(), CastConnectionState::Disconnected);
        ::kill(pid_t(rig.receiver.processId()), SIGCONT);
    }

    void launchNeverAnsweredEndsInTheCallersTimeout()
    {
        Rig rig({QStringLiteral("--fault"), QStringLiteral("no-launch-answer")});
        // The caller's own 20 s wait, as the device picker runs it.
        Outcome started;
        bool timedOut = false;
        rig.sender->startSession(rig.device(), &rig.context, started.callback());
        rig.scheduler.singleShot(20000, &rig.context, [&] { timedOut = !started.done; });
        QVERIFY(rig.receiver.waitForMessage(castns::kReceiver, "LAUNCH"));
        // The receiver still answers heartbeats: time moves in their steps.
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(rig.roundTrip());
            rig.scheduler.advance(5000);
            QVERIFY(rig.receiver.waitForMessage(castns::kHeartbeat, "PING", i));
        }
        QVERIFY(timedOut);
        QCOMPARE(rig.state(), CastConnectionState::Connecting);
        // The sender gives up a little later and says so to anyone still
        // waiting; nothing is left open.
        QVERIFY(rig.roundTrip());
        rig.scheduler.advance(4999);
        QCOMPARE(rig.state(), CastConnectionState::Connecting);
        rig.scheduler.advance(1);
        QCOMPARE(rig.state(), CastConnectionState::Disconnected);
        QVERIFY(started.wait());
        QCOMPARE(started.error, QStringLiteral("No se pudo conectar con el receptor"));
        QCOMPARE(started.result.kind, CastResult::Kind::ConnectFailed);
        QVERIFY(rig.receiver.waitForEvent("disconnected"));
        // Ending a start still in progress answers the start at once.
        Outcome cancelled, ended;
        rig.sender->startSession(rig.device(), &rig.context, cancelled.callback());
        QVERIFY(rig.receiver.waitForMessage(castns::kReceiver, "LAUNCH", 2));
        rig.sender->endSession(&rig.context, ended.callback());
        QVERIFY(cancelled.wait() && ended.wait());
        QCOMPARE(cancelled.error, QStringLiteral("Sesión cancelada"));
        QCOMPARE(cancelled.result.kind, CastResult::Kind::Cancelled);
        QVERIFY(ended.result.ok());
        QCOMPARE(rig.state(), CastConnectionState::Disconnected);
        // Once the receiver answers again, a new start works.
        QVERIFY(rig.receiver.command(QStringLiteral("fault none")));
        QVERIFY(rig.connect());
    }

    void startFailures()
    {
        Rig rig;
        const quint16 deadPort = rig.receiver.port();
        rig.receiver.kill();
        // Nothing listens there any more.
        Outcome refused;
        rig.sender->startSession(rig.device(), &rig.context, refused.callback());
        QVERIFY(refused.wait());
        QCOMPARE(refused.error, QStringLiteral("No se pudo conectar con el receptor"));
        QCOMPARE(rig.states, (QList{CastConnectionState::Connecting, CastConnectionState::Disconnected}));
        QVERIFY(deadPort > 0);
        // A device the sender never listed.
        CastDevice stranger;
        stranger.friendlyName = QStringLiteral("Otro");
        stranger.id = QStringLiteral("nobody");
        Outcome unknown;
        rig.sender->startSession(stranger, &rig.context, unknown.callback());
        QVERIFY(unknown.wait());
        QCOMPARE(unknown.error, QStringLiteral("Receptor desconocido"));
        QCOMPARE(unknown.result.kind, CastResult::Kind::UnknownReceiver);
        // Without a session every command fails at once.
        for (const auto &command : std::initializer_list<std::function<void(CastDone)>>{
                 [&](CastDone d) { rig.sender->loadMedia(channelInfo(QStringLiteral("http://h/1.ts"), {}), &rig.context, d); },
                 [&](CastDone d) { rig.sender->play(&rig.context, d); },
                 [&](CastDone d) { rig.sender->pause(&rig.context, d); },
                 [&](CastDone d) { rig.sender->stopMedia(&rig.context, d); }}) {
            Outcome o;
            command(o.callback());
            QVERIFY(o.wait());
            QCOMPARE(o.error, QStringLiteral("No hay sesión de Cast"));
        }
        // A completion whose context is gone is dropped.
        bool called = false;
        {
            QObject gone;
            rig.sender->play(&gone, [&](const CastResult &) { called = true; });
        }
        QTest::qWait(10);
        QVERIFY(!called);
    }

    void badFramesAreIgnored_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"garbage", "missing-fields", "not-json", "unknown-type", "unknown-namespace", "binary",
                                 "deep-json", "wrong-shapes"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void badFramesAreIgnored()
    {
        QFETCH(QString, kind);
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.receiver.command(QStringLiteral("send ") + kind));
        // Framing is intact: the next message still gets through.
        QVERIFY(rig.roundTrip());
        QVERIFY(rig.connected());
        QVERIFY(!rig.sender->mediaStatus());
        QVERIFY(ignoredLines(*m_log) >= 1);
        // A flood is logged a few times, then once more to say so.
        for (int i = 0; i < 5; ++i)
            QVERIFY(rig.receiver.command(QStringLiteral("send ") + kind));
        QVERIFY(rig.roundTrip());
        QVERIFY(ignoredLines(*m_log) <= 10);
        QVERIFY(rig.connected());
    }

    void halfAFrameThenSilenceEndsTheSession()
    {
        Rig rig;
        QVERIFY(rig.connect());
        QVERIFY(rig.receiver.command(QStringLiteral("send partial")));
        // What follows is taken as the rest of that frame: no message counts.
        QVERIFY(rig.receiver.command(QStringLiteral("ping")));
        QTest::qWait(50);
        rig.scheduler.advance(15000);
        QVERIFY(rig.waitForState(CastConnectionState::Disconnected));
    }

    void playerScreenFollowsTheRealSession()
    {
        FakePortal portal({QStringLiteral("--password"), QLatin1String(kPassword)});
        QVERIFY(portal.isRunning());
        FakeReceiver receiver;
        TestScope scope(portal.baseUrl());
        CastV2Sender sender(scope.scheduler, nullptr, {receiver.endpoint()});
        scope.use<CastSender>(castSenderProvider, sender);
        auto state = std::make_unique<PlayerScreenState>();
        scope.install(*state);
        const LiveStreamList channels = TestScope::channels(3);
        state->start(TestScope::args(channels.value(0), channels));
        scope.scheduler.runPending();
        FakeMediaPlayer &player = *scope.player();
        player.startPlayback();
        const QString local = scope.url(QStringLiteral("1"));
        QCOMPARE(player.openedUrls().value(0), local);

        // A connected session: the screen casts and stops the local player;
        // the picker's own load of the same channel is coalesced.
        sender.startDiscovery();
        Outcome started;
        sender.startSession(sender.devices().value(0), state.get(), started.callback());
        QVERIFY(waitUntil([&] { return state->isCasting(); }));
        state->casting().startCasting(local);
        QVERIFY(started.wait());
        QVERIFY(player.calls.contains(QStringLiteral("stop")));
        QVERIFY(waitUntil([&] { return sender.mediaStatus() && sender.mediaStatus()->playerState == CastPlayerState::Playing; }, 30000));
        const std::vector<json> loads = receiver.messages(castns::kMedia, "LOAD");
        QCOMPARE(loads.size(), size_t(1));
        QCOMPARE(loads[0]["media"]["contentId"].get<std::string>(), CastingController::castAddress(local).toStdString());
        QVERIFY(!loads[0]["media"].contains("metadata"));

        // The receiver's player stops on its own: the screen logs why.
        QVERIFY(receiver.command(QStringLiteral("media-idle INTERRUPTED")));
        QVERIFY(waitUntil([&] { return m_log->contains(QStringLiteral("CAST CAÍDO -> Razón: INTERRUPTED")); }));
        QVERIFY(state->isCasting());

        // The receiver vanishes: back to local playback of the same channel.
        const qsizetype calls = player.calls.size();
        receiver.command(QStringLiteral("drop"));
        QVERIFY(waitUntil([&] { return !state->isCasting(); }));
        QVERIFY(m_log->contains(QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil...")));
        QCOMPARE(player.calls.mid(calls), (QStringList{QStringLiteral("volume 100"), QStringLiteral("play")}));
        state.reset();
    }

    // The Cast button's road against the real receiver: the picker lists
    // it, a tap connects 300 ms later, the channel plays there once, the
    // panel's pause/play follows what the receiver reports, and "Reproducir
    // en este dispositivo" brings the local stream back.
    void pickerAndPanelAgainstTheRealReceiver()
    {
        FakePortal portal({QStringLiteral("--password"), QLatin1String(kPassword)});
        QVERIFY(portal.isRunning());
        FakeReceiver receiver;
        TestScope scope(portal.baseUrl());
        CastV2Sender sender(scope.scheduler, nullptr, {receiver.endpoint(QStringLiteral("Televisor"))});
        scope.use<CastSender>(castSenderProvider, sender);
        auto state = std::make_unique<PlayerScreenState>();
        scope.install(*state);
        const LiveStreamList channels = TestScope::channels(3);
        state->start(TestScope::args(channels.value(1), channels));
        scope.scheduler.runPending();
        scope.player()->startPlayback();
        const QString local = scope.url(QStringLiteral("2"));

        QSignalSpy picker(state.get(), &PlayerScreenState::castPickerRequested);
        state->handleCastConnection();
        QCOMPARE(picker.size(), 1);
        QCOMPARE(state->castDevices()->rowCount(), 1);
        QCOMPARE(state->castDevices()->index(0, 0).data(CastDeviceListModel::FriendlyNameRole).toString(),
                 QStringLiteral("Televisor"));
        m_log->clear();
        state->selectCastDevice(0);
        scope.scheduler.advance(CastConnectionFlow::kConnectDelayMs);
        QVERIFY(waitUntil([&] { return state->isCasting(); }));
        QVERIFY(waitUntil([&] { return m_log->contains(QStringLiteral("[CAST] Cargando media: ")); }));
        // PLAYING from the receiver reaches the panel's button.
        QVERIFY(waitUntil([&] { return state->receiverPlaying(); }, 30000));
        const std::vector<json> loads = receiver.messages(castns::kMedia, "LOAD");
        QCOMPARE(loads.size(), size_t(1)); // the picker's and the listener's loads are one
        QCOMPARE(loads[0]["media"]["contentId"].get<std::string>(), CastingController::castAddress(local).toStdString());

        // Each press once its command is answered and the state reported.
        state->castPlayPause();
        QVERIFY(receiver.waitForMessage(castns::kMedia, "PAUSE"));
        QVERIFY(waitUntil([&] { return !state->receiverPlaying(); }));
        QVERIFY(waitUntil([&] { return m_log->contains(QStringLiteral("CAST: Comando pausar enviado con éxito")); }));
        state->castPlayPause();
        QVERIFY(receiver.waitForMessage(castns::kMedia, "PLAY"));
        QVERIFY(waitUntil([&] { return state->receiverPlaying(); }));
        QVERIFY(waitUntil([&] { return m_log->contains(QStringLiteral("CAST: Comando reproducir enviado con éxito")); }));

        state->castPlayHere();
        QVERIFY(receiver.waitForMessage(castns::kMedia, "STOP"));
        QVERIFY(waitUntil([&] { return m_log->contains(QStringLiteral("CAST CAÍDO -> Razón: CANCELLED")); }));
        scope.scheduler.advance(CastingPanel::kStopPauseMs);
        QVERIFY(waitUntil([&] { return !state->isCasting(); }));
        QVERIFY(receiver.waitForMessage(castns::kReceiver, "STOP"));

        const QString hls = maskSecrets(CastingController::castAddress(local));
        const QStringList expected = {
            QStringLiteral("[CAST] Tap en dispositivo: Televisor"),
            QStringLiteral("[CAST] Iniciando conexión..."),
            QStringLiteral("[CAST] Llamando a startSessionWithDevice..."),
            // The session's "connecting" report is not a connected one: the
            // listener takes it as a drop (the local stream plays on).
            QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil..."),
            QStringLiteral("CAST: Canal conectado. Enviando a la TV forzosamente..."),
            QStringLiteral("CAST: Enviando URL HLS limpia: ") + hls,
            QStringLiteral("[CAST] Sesión iniciada OK"),
            QStringLiteral("[CAST] Cargando media: ") + maskSecrets(local).left(50) + QStringLiteral("..."),
            QStringLiteral("CAST: Enviando URL HLS limpia: ") + hls,
            QStringLiteral("CAST: Botón Pausa/Play presionado"),
            QStringLiteral("CAST: Comando pausar enviado con éxito"),
            QStringLiteral("CAST: Botón Pausa/Play presionado"),
            QStringLiteral("CAST: Comando reproducir enviado con éxito"),
            QStringLiteral("CAST: Botón Reproducir en este dispositivo presionado"),
            QStringLiteral("CAST CAÍDO -> Razón: CANCELLED"),
        };
        // The screen's own lines (the sender's "[CAST]" lines are its own).
        const QStringList pickerLines = {"[CAST] Tap en", "[CAST] Iniciando", "[CAST] Llamando", "[CAST] Sesión iniciada",
                                         "[CAST] Cargando", "[CAST] ERROR", "[CAST] TIMEOUT", "[CAST] AVISO"};
        QStringList castLines;
        for (const QString &line : m_log->lines()) {
            const bool picker = std::any_of(pickerLines.begin(), pickerLines.end(),
                                            [&](const QString &prefix) { return line.startsWith(prefix); });
            if (line.startsWith(QLatin1String("CAST")) || picker)
                castLines.append(line);
        }
        QCOMPARE(castLines.mid(0, expected.size()), expected);
        // Then the session's end in either order of the two reports, and
        // the return to this device.
        QVERIFY(m_log->contains(QStringLiteral("CAST: Volviendo a local con: ") + maskSecrets(local)));
        scope.scheduler.advance(ChannelSwitcher::kSwitchPauseMs);
        QCOMPARE(scope.player()->openedUrls().last(), local);
        state.reset();
    }
};

QTEST_GUILESS_MAIN(CastSenderTest)
#include "tst_cast_sender.moc"
