/*
 * Builds the test provider scope. It opens the preferences store, then points each service
 * provider at the scope's own fakes or at factories that use them, so installed screens reach only
 * these. Media players come from makePlayer when set, otherwise a new FakeMediaPlayer, and each
 * one is remembered in created. With the manual clock the programme guide reads wallClockMs, which
 * follows the manual scheduler; with the real clock it reads the system time. Helpers store or
 * clear a session and build sample channels and playback arguments.
 */
#include "support/test_scope.h"

#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/platform/window_manager.h"
#include "core/providers/platform_providers.h"
#include "core/platform/network_reachability.h"
#include "features/player/data/mpv_player.h"
#include "features/player/domain/player_providers.h"
#include "portal/guide/programme_guide.h"
#include "portal/portal_providers.h"
#include "portal/session/session_keys.h"
#include "portal/stream/live_url_builder.h"

#include <QDateTime>

namespace orvo::test {

TestScope::TestScope(const QString &server, Clock clock, const QString &prefsFolder)
{
    // A key file beside the store rather than the desktop's keyring.
    qputenv("ORVO_DISABLE_SECRET_SERVICE", "1");
    // An empty prefsFolder opens the store under the temporary HOME, so the scope starts with
    // empty preferences; a given folder reopens what an earlier scope wrote there.
    prefs = PreferencesStore::open(prefsFolder.isEmpty() ? home.path() + QStringLiteral("/prefs") : prefsFolder);
    providers.overrideWithValue(sharedPreferencesProvider, *prefs);
    // With Clock::Real the scheduler provider is left as it is, so timers run on whatever
    // scheduler it yields.
    if (clock == Clock::Manual)
        providers.overrideWithValue<Scheduler>(schedulerProvider, scheduler);
    providers.overrideWithValue<WindowManager>(windowManagerProvider, windows);
    providers.overrideWithValue<CastSender>(castSenderProvider, cast);
    providers.overrideWithValue<StreamDiagnostics>(streamDiagnosticsProvider, diagnostics);
    providers.overrideWithValue<NetworkReachability>(networkReachabilityProvider, reachability);
    // The factory only wraps the lambda, and a player is made at each call. Each is recorded as a
    // QPointer, so a deleted player leaves a null entry rather than a dangling one.
    providers.overrideWith(mediaPlayerFactoryProvider, [this](ProviderScope &) {
        return std::make_unique<MediaPlayerFactory>([this]() -> MediaPlayer * {
            MediaPlayer *p = makePlayer ? makePlayer() : new FakeMediaPlayer;
            created.append(QPointer<MediaPlayer>(p));
            return p;
        });
    });
    providers.overrideWithValue<GuideRepository>(guideRepositoryProvider, guides);
    // The guide reads the scheduler through the scope, so in manual mode it gets the
    // ManualScheduler registered above, and its wall clock moves in step with it.
    providers.overrideWith(programmeGuideProvider, [this, clock](ProviderScope &scope) {
        std::function<qint64()> wallClock = [this] { return wallClockMs(); };
        if (clock == Clock::Real)
            wallClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
        return std::make_unique<ProgrammeGuide>(scope.read(guideRepositoryProvider), scope.read(schedulerProvider),
                                                wallClock);
    });
    // Comes last because it writes into the store opened above.
    if (!server.isEmpty())
        storeSession(server);
}

// Elapsed manual-scheduler time is added to the fixed start. If the scheduler read 500 when the
// scope was made and now reads 2500, the result is kWallClockStart + 2000.
qint64 TestScope::wallClockMs() const { return kWallClockStart + (scheduler.nowMs() - m_schedulerStart); }

TestScope::~TestScope() = default;

void TestScope::setTelevisionDevice(bool tv)
{
    // Each call replaces the provider with a fresh bool, so the latest call decides what later
    // reads see.
    providers.overrideWith(isTelevisionDeviceProvider, [tv](ProviderScope &) { return std::make_unique<bool>(tv); });
}

Navigator &TestScope::navigator() { return providers.read(navigatorProvider); }
AppLifecycle &TestScope::lifecycle() { return providers.read(appLifecycleProvider); }
WakeLock &TestScope::wakeLock() { return providers.read(wakeLockProvider); }

FakeMediaPlayer *TestScope::player() const
{
    // Null when nothing has been made, when the last player was deleted, or when it is not a
    // FakeMediaPlayer, as with players from useSilentMpvPlayers.
    return created.isEmpty() ? nullptr : qobject_cast<FakeMediaPlayer *>(created.last().data());
}

// Built by the application's live URL builder from the stored session, so it follows storeSession
// and clearSession.
QString TestScope::url(const QString &streamId) { return providers.read(liveUrlBuilderProvider).buildLiveUrl(streamId); }

void TestScope::storeSession(const QString &server)
{
    prefs->setString(QLatin1String(keys::kAuthDns), server);
    prefs->setString(QLatin1String(keys::kAuthUsername), QLatin1String(kUser));
    // A clear value is read as it is (the form an earlier version wrote).
    prefs->setString(QLatin1String(keys::kAuthPassword), QLatin1String(kPassword));
    prefs->setBool(QLatin1String(keys::kIsLoggedIn), true);
}

// Username, password and the logged-in flag stay stored; only the server address goes.
void TestScope::clearSession() { prefs->remove(QLatin1String(keys::kAuthDns)); }

LiveStream TestScope::channel(const QString &id, const QString &name, const QString &icon)
{
    LiveStream s;
    s.streamId = id;
    // channel("7") gets the name "Canal 7"; an empty icon leaves streamIcon at its default.
    s.name = name.isEmpty() ? QStringLiteral("Canal ") + id : name;
    if (!icon.isEmpty())
        s.streamIcon = icon;
    return s;
}

LiveStreamList TestScope::channels(int n)
{
    LiveStreamList list;
    for (int i = 1; i <= n; ++i)
        list.append(channel(QString::number(i)));
    return list;
}

QVariant TestScope::args(const LiveStream &channel, const LiveStreamList &channels)
{
    return QVariant::fromValue(PlaybackArgs(channel, channels));
}

void TestScope::useSilentMpvPlayers()
{
    makePlayer = [] {
        auto *player = new MpvPlayer;
        // Setting mpv's audio output to null lets real players run without an audio device.
        player->setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
        return player;
    };
}

} // namespace orvo::test
