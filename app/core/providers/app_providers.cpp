/*
 * Holds the application's shared services and creates each one on its first request, keeping it in
 * Impl for the object's lifetime. Several getters look at an override first; a pointer set by a
 * setter wins on every later call, is not owned, and must outlive its use. The preferences store
 * has no default. It must be supplied before secret protection, the auth or live repository, or
 * the URL builder is first asked for, since all of them are built from it. One instance can be
 * registered as current through a file-level pointer.
 */
#include "core/providers/app_providers.h"

#include "core/platform/http_client.h"
#include "core/platform/input_mode.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/secret_protection.h"
#include "core/platform/window_manager.h"
#include "core/utils/live_url_builder.h"
#include "features/auth/domain/auth_repository.h"
#include "features/live/domain/live_repository.h"
#include "features/player/data/mpv_player.h"
#include "features/player/data/cast/cast_v2_sender.h"

namespace orvo {

namespace {
AppProviders *g_current = nullptr;
}

struct AppProviders::Impl {
    PreferencesStore *prefs = nullptr;
    std::unique_ptr<HttpClient> http;
    std::unique_ptr<SecretProtection> secrets;
    std::unique_ptr<AuthRepository> auth;
    std::unique_ptr<LiveRepository> live;
    std::unique_ptr<LiveUrlBuilder> urlBuilder;
    // Override pointers are never deleted here. A set override hides the owned instance, which is
    // still kept if it was already built.
    AuthRepository *authOverride = nullptr;
    LiveRepository *liveOverride = nullptr;

    std::unique_ptr<QtScheduler> scheduler;
    Scheduler *schedulerOverride = nullptr;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<WindowManager> windowManager;
    WindowManager *windowManagerOverride = nullptr;
    std::unique_ptr<WakeLock> wakeLock;
    std::unique_ptr<Sounds> sounds;
    std::unique_ptr<InputMode> inputMode;
    std::unique_ptr<AppLifecycle> lifecycle;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<CastSender> cast;
    CastSender *castOverride = nullptr;
    // While this is empty, createMediaPlayer falls back to an MpvPlayer.
    std::function<MediaPlayer *()> playerFactory;
};

AppProviders::AppProviders(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

AppProviders::~AppProviders()
{
    // Only the registered instance clears the pointer, so destroying an unregistered scope leaves
    // the registered one in place.
    if (g_current == this)
        g_current = nullptr;
}

AppProviders *AppProviders::current() { return g_current; }
void AppProviders::setCurrent(AppProviders *scope) { g_current = scope; }

void AppProviders::overrideSharedPreferences(PreferencesStore *store) { d->prefs = store; }
void AppProviders::overrideIsAndroidTV(bool flag) { m_isAndroidTV = flag; }

PreferencesStore &AppProviders::sharedPreferences()
{
    // The throw comes before anything is cached, so a call made after overrideSharedPreferences
    // succeeds. Until then, every getter built from the preferences throws the same way.
    if (!d->prefs)
        throw UnimplementedError("sharedPreferencesProvider has no value of its own: override it at start-up "
                                 "with the opened preferences store before the root is attached.");
    return *d->prefs;
}

HttpClient &AppProviders::httpClient()
{
    if (!d->http) {
        d->http = std::make_unique<HttpClient>();
        // Connecting and receiving each get 15 000 ms, set once when the client is created.
        d->http->connectTimeoutMs = 15000;
        d->http->receiveTimeoutMs = 15000;
    }
    return *d->http;
}

SecretProtection &AppProviders::secretProtection()
{
    // The key folder comes from the store present at first use; a store set afterwards does not
    // move it.
    if (!d->secrets)
        d->secrets = std::make_unique<SecretProtection>(sharedPreferences().folder());
    return *d->secrets;
}

AuthRepository &AppProviders::authRepository()
{
    if (d->authOverride)
        return *d->authOverride;
    if (!d->auth) {
        // The client is fetched into a local first. Function-argument evaluation order is
        // unspecified, so this makes the HTTP client exist before the preferences and secret
        // protection are asked for.
        HttpClient &http = httpClient();
        d->auth = makeAuthRepository(http, sharedPreferences(), secretProtection());
    }
    return *d->auth;
}

LiveRepository &AppProviders::liveRepository()
{
    if (d->liveOverride)
        return *d->liveOverride;
    if (!d->live) {
        HttpClient &http = httpClient();
        d->live = makeLiveRepository(http, sharedPreferences(), secretProtection());
    }
    return *d->live;
}

LiveUrlBuilder &AppProviders::liveUrlBuilder()
{
    if (!d->urlBuilder)
        d->urlBuilder = std::make_unique<LiveUrlBuilder>(sharedPreferences(), secretProtection());
    return *d->urlBuilder;
}

Scheduler &AppProviders::scheduler()
{
    if (d->schedulerOverride)
        return *d->schedulerOverride;
    if (!d->scheduler)
        d->scheduler = std::make_unique<QtScheduler>();
    return *d->scheduler;
}

Navigator &AppProviders::navigator()
{
    if (!d->navigator)
        d->navigator = std::make_unique<Navigator>();
    return *d->navigator;
}

WindowManager &AppProviders::windowManager()
{
    if (d->windowManagerOverride)
        return *d->windowManagerOverride;
    if (!d->windowManager)
        d->windowManager = std::make_unique<WindowManager>();
    return *d->windowManager;
}

WakeLock &AppProviders::wakeLock()
{
    if (!d->wakeLock)
        d->wakeLock = std::make_unique<WakeLock>();
    return *d->wakeLock;
}

Sounds &AppProviders::sounds()
{
    if (!d->sounds)
        d->sounds = std::make_unique<Sounds>();
    return *d->sounds;
}

InputMode &AppProviders::inputMode()
{
    if (!d->inputMode)
        d->inputMode = std::make_unique<InputMode>();
    return *d->inputMode;
}

AppLifecycle &AppProviders::lifecycle()
{
    if (!d->lifecycle)
        d->lifecycle = std::make_unique<AppLifecycle>();
    return *d->lifecycle;
}

Permissions &AppProviders::permissions()
{
    if (!d->permissions)
        d->permissions = std::make_unique<Permissions>();
    return *d->permissions;
}

CastSender &AppProviders::castSender()
{
    if (d->castOverride)
        return *d->castOverride;
    // The sender is built with scheduler(), so a scheduler override reaches it only if set before
    // the first castSender call.
    if (!d->cast)
        d->cast = CastV2Sender::createDefault(scheduler());
    return *d->cast;
}

MediaPlayer *AppProviders::createMediaPlayer()
{
    // Each call makes a new player and nothing is kept here, so the caller is left holding it.
    if (d->playerFactory)
        return d->playerFactory();
    return new MpvPlayer();
}

// The setters only store the pointer. A getter that was already called may have handed out the
// default object, and its callers keep using that object.
void AppProviders::setScheduler(Scheduler *s) { d->schedulerOverride = s; }
void AppProviders::setWindowManager(WindowManager *w) { d->windowManagerOverride = w; }
void AppProviders::setCastSender(CastSender *c) { d->castOverride = c; }
void AppProviders::setMediaPlayerFactory(std::function<MediaPlayer *()> f) { d->playerFactory = std::move(f); }
void AppProviders::setAuthRepository(AuthRepository *r) { d->authOverride = r; }
void AppProviders::setLiveRepository(LiveRepository *r) { d->liveOverride = r; }

} // namespace orvo
