// The desktop's media controls over a playing channel, with the real
// pieces: the MPRIS service on a session bus of the test's own read and
// driven with busctl, libmpv playing the local portal's streams, the
// portal's own guide; and while casting, the local Cast receiver they drive.
// Offscreen: frames are decoded and dropped.
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/mpris_service.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "features/player/data/cast/cast_channel.h"
#include "features/player/data/cast/cast_v2_sender.h"
#include "features/player/data/mpv_player.h"
#include "features/player/domain/player_providers.h"
#include "features/player/presentation/screens/player_screen/cast_connection_flow.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "portal/guide/guide_repository.h"
#include "portal/portal_providers.h"
#include "shared/guide_entry.h"
#include "support/fake_receiver.h"
#include "support/log_guard.h"
#include "support/mpv_probe.h"
#include "support/private_bus.h"
#include "support/test_scope.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <clocale>
#include <memory>

using namespace orvo;
using namespace orvo::test;

namespace {

// The bus name, object path and interface are taken from the service itself, so busctl addresses
// exactly what the test starts.
const QString kName = QString::fromLatin1(MprisService::kBusName);
const QString kPath = QString::fromLatin1(MprisService::kObjectPath);
const QString kPlayer = QString::fromLatin1(MprisService::kPlayerInterface);

} // namespace

class MprisPlayerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<FakePortal> m_portal;
    PasswordFreeLog m_log{TestScope::kPassword};

    // busctl's JSON form of a player property: {"type": ..., "data": ...}.
    QJsonObject property(const QString &name)
    {
        // If busctl fails or prints no JSON, QJsonDocument yields an empty object, so lookups give
        // empty values and the QTRY checks keep polling.
        const auto out = m_bus->busctl({"--json=short", "get-property", kName, kPath, kPlayer, name});
        return QJsonDocument::fromJson(out.out.toUtf8()).object();
    }
    QJsonObject metadata() { return property(QStringLiteral("Metadata")).value("data").toObject(); }
    // A metadata field's text (the first one of a list).
    QString field(const QString &key)
    {
        // Each metadata entry is itself a {"type", "data"} pair; xesam:artist is a string array in
        // MPRIS, hence the first element.
        const QJsonValue data = metadata().value(key).toObject().value("data");
        return data.isArray() ? data.toArray().first().toString() : data.toString();
    }
    QString status() { return property(QStringLiteral("PlaybackStatus")).value("data").toString(); }
    // Success means busctl exited with 0, i.e. the method call reached the service and returned
    // without error.
    bool call(const QString &method) { return m_bus->busctl({"call", kName, kPath, kPlayer, method}).exitCode == 0; }
    bool opened(const QString &streamId) const
    {
        // Each request-log line is a JSON object; a /live/ path ending in "/<id>.ts" means the
        // portal was asked for that channel's stream.
        for (const QString &line : m_portal->requestLog()) {
            const QString path = QJsonDocument::fromJson(line.toUtf8()).object().value("path").toString();
            if (path.startsWith(QStringLiteral("/live/")) && path.endsWith(QStringLiteral("/") + streamId + ".ts"))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // libmpv refuses to initialise unless the numeric locale is "C".
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(initializeMediaEngine());
        // One private bus and one portal are shared by every test in the class and live until the
        // object is destroyed.
        m_bus = std::make_unique<PrivateSessionBus>();
        QVERIFY(m_bus->isRunning());
        m_portal = std::make_unique<FakePortal>(QStringList{
            "--user", TestScope::kUser, "--password", TestScope::kPassword, "--generate", "4"});
        QVERIFY(m_portal->isRunning());
    }
    void init() { m_log.start(); }
    void cleanup() { m_log.finish(); }

    // While channel 1 plays: its name, what is on now and its logo; Next
    // zaps to channel 2 (the portal sees it opened); PlayPause pauses and
    // plays again.
    void theControlsShowAndDriveThePlayingChannel()
    {
        // The real clock, since libmpv plays in real time and the manual one would never advance
        // it.
        TestScope scope(m_portal->baseUrl(), TestScope::Clock::Real);
        // The portal's own guide rather than the scope's scripted one.
        scope.providers.overrideWith(guideRepositoryProvider, [](ProviderScope &s) {
            return makeGuideRepository(s.read(httpClientProvider), s.read(sharedPreferencesProvider),
                                       s.read(secretProtectionProvider));
        });
        scope.useSilentMpvPlayers();
        MprisService &controls = scope.read(mprisServiceProvider);
        QVERIFY(controls.start(m_bus->connect(QStringLiteral("orvo"))));
        QCOMPARE(status(), QStringLiteral("Stopped"));

        const QString logo = m_portal->baseUrl() + QStringLiteral("/logos/%1.png");
        const LiveStreamList list{TestScope::channel("1", "Canal 1 Noticias", logo.arg(1)),
                                  TestScope::channel("2", "Canal 2 Deportes", logo.arg(2)),
                                  TestScope::channel("3", "Canal 3 Cine")};
        PlayerScreenState state;
        scope.install(state);
        state.start(TestScope::args(list[0], list));
        // created.value(0) gives null if no player exists yet; the QTRY below checks the pointer
        // before using it.
        auto *player = qobject_cast<MpvPlayer *>(scope.created.value(0).data());
        QTRY_VERIFY_WITH_TIMEOUT(player && player->isPlaying(), 15000);
        const GuideEntry *programme = qobject_cast<GuideEntry *>(state.programme());
        // The artist field is compared with the current programme, so its guide entry must be
        // loaded first.
        QTRY_VERIFY_WITH_TIMEOUT(programme->hasNow(), 10000);

        QTRY_COMPARE(field("xesam:title"), QStringLiteral("Canal 1 Noticias"));
        QCOMPARE(field("xesam:artist"), programme->title());
        QCOMPARE(field("mpris:artUrl"), logo.arg(1));
        QCOMPARE(field("mpris:trackid"), QStringLiteral("/org/orvo/channel/1"));
        QCOMPARE(status(), QStringLiteral("Playing"));
        // On the first of three channels only Next is possible.
        QCOMPARE(property("CanGoNext").value("data").toBool(), true);
        QCOMPARE(property("CanGoPrevious").value("data").toBool(), false);

        QVERIFY(!opened("2"));
        QVERIFY(call("Next"));
        QTRY_VERIFY_WITH_TIMEOUT(opened("2"), 5000);
        // The portal seeing the request is not enough: the same player must also be playing
        // channel 2's stream.
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying() && player->playlist().value(0).endsWith("/2.ts"), 15000);
        QTRY_COMPARE(field("xesam:title"), QStringLiteral("Canal 2 Deportes"));
        QCOMPARE(property("CanGoPrevious").value("data").toBool(), true);
        QCOMPARE(scope.created.size(), 1); // the same player

        QVERIFY(call("PlayPause"));
        QTRY_COMPARE(status(), QStringLiteral("Paused"));
        // The pause reaches libmpv itself, not only the reported status.
        QCOMPARE(mpvProperty(*player, "pause"), QStringLiteral("yes"));
        QVERIFY(!player->isPlaying());
        QVERIFY(call("PlayPause"));
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        QTRY_VERIFY(player->isPlaying());

        // After teardown the service reports Stopped and clears the track id to the no-track path.
        state.teardown();
        QTRY_COMPARE(status(), QStringLiteral("Stopped"));
        QCOMPARE(field("mpris:trackid"), QString::fromLatin1(MprisService::kNoTrack));
    }

    // While channel 2 plays on the receiver, the same calls drive it: the
    // receiver hears PAUSE and PLAY and the status follows what it reports,
    // Next loads channel 3 there (nothing opens here), Stop stops its media.
    void whileCastingTheControlsDriveTheReceiver()
    {
        FakeReceiver receiver;
        QVERIFY(receiver.isRunning());
        TestScope scope(m_portal->baseUrl());
        // A real Cast sender aimed at the local receiver, put in the scope in place of the default
        // one.
        CastV2Sender sender(scope.scheduler, nullptr, {receiver.endpoint()});
        scope.use<CastSender>(castSenderProvider, sender);
        MprisService &controls = scope.read(mprisServiceProvider);
        QVERIFY(controls.start(m_bus->connect(QStringLiteral("orvo-cast"))));
        PlayerScreenState state;
        scope.install(state);
        const LiveStreamList list = TestScope::channels(3);
        state.start(TestScope::args(list[1], list));
        // This scope keeps the manual clock, so the first load runs only when the pending tasks
        // are run.
        scope.scheduler.runPending();
        FakeMediaPlayer &local = *scope.player();
        local.startPlayback();

        state.handleCastConnection();
        state.selectCastDevice(0);
        // The connect delay is passed on the manual clock; the receiver then answers over a real
        // socket, hence the polling waits.
        scope.scheduler.advance(CastConnectionFlow::kConnectDelayMs);
        QVERIFY(waitUntil([&] { return state.isCasting(); }));
        QVERIFY(waitUntil([&] { return state.receiverPlaying(); }, 30000));
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        QCOMPARE(field("xesam:title"), QStringLiteral("Canal 2"));
        // Snapshot of the local calls, to prove that none of the commands below reaches the local
        // player.
        const QStringList localCalls = local.calls;

        QVERIFY(call("PlayPause"));
        QVERIFY(receiver.waitForMessage(castns::kMedia, "PAUSE"));
        QTRY_COMPARE(status(), QStringLiteral("Paused"));
        // Pause while already paused sends nothing, which the single PAUSE count below confirms.
        QVERIFY(call("Pause")); // already paused: nothing more is sent
        QVERIFY(call("Play"));
        QVERIFY(receiver.waitForMessage(castns::kMedia, "PLAY"));
        QTRY_COMPARE(status(), QStringLiteral("Playing"));
        QCOMPARE(receiver.messages(castns::kMedia, "PAUSE").size(), size_t(1));

        QVERIFY(call("Next"));
        // Waits for the second LOAD, the first being channel 2's when casting began.
        QVERIFY(receiver.waitForMessage(castns::kMedia, "LOAD", 2));
        const std::vector<nlohmann::json> loads = receiver.messages(castns::kMedia, "LOAD");
        // The receiver is given channel 3's address in its cast form, not the plain local one.
        QCOMPARE(QString::fromStdString(loads.back()["media"]["contentId"].get<std::string>()),
                 CastingController::castAddress(scope.url(QStringLiteral("3"))));
        QTRY_COMPARE(field("xesam:title"), QStringLiteral("Canal 3"));

        QVERIFY(call("Stop"));
        QVERIFY(receiver.waitForMessage(castns::kMedia, "STOP"));
        // Nothing of it reached the local player.
        QCOMPARE(local.calls, localCalls);
        state.teardown();
    }
};

QTEST_MAIN(MprisPlayerTest)
#include "tst_mpris_player.moc"
