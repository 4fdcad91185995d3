/*
 * Defines the portal layer's providers, each a named factory that reads its dependencies from the
 * ProviderScope and returns the object the provider then holds. The login, catalogue, guide and
 * diagnostics repositories come from make functions given the shared HTTP client, the preferences
 * store and the secret protection; the rest are constructed directly. Some factories read other
 * providers (the programme guide reads the guide repository, the all-channels catalogue reads the
 * live repository), so reading one of those builds its dependency first.
 */
#include "portal/portal_providers.h"

#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "core/platform/scheduler.h"
#include "portal/catalogue/all_channels_catalogue.h"
#include "portal/catalogue/live_repository.h"
#include "portal/guide/guide_repository.h"
#include "portal/guide/programme_guide.h"
#include "portal/login/auth_repository.h"
#include "portal/session/favourites.h"
#include "portal/session/recent_channels.h"
#include "portal/session/stored_session.h"
#include "portal/stream/live_url_builder.h"
#include "portal/stream/stream_diagnostics.h"

#include <QDateTime>
#include <exception>

namespace orvo {

// Every factory reads the same scope, so the login, catalogue, guide and diagnostics objects all
// share one HTTP client and one preferences store.
const Provider<AuthRepository> authRepositoryProvider("authRepositoryProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    return makeAuthRepository(http, scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider));
});

const Provider<LiveRepository> liveRepositoryProvider("liveRepositoryProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    return makeLiveRepository(http, scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider));
});

// Needs no HTTP client: it only turns the stored session into stream addresses.
const Provider<LiveUrlBuilder> liveUrlBuilderProvider("liveUrlBuilderProvider", [](ProviderScope &scope) {
    PreferencesStore &prefs = scope.read(sharedPreferencesProvider);
    return std::make_unique<LiveUrlBuilder>(prefs, scope.read(secretProtectionProvider));
});

const Provider<GuideRepository> guideRepositoryProvider("guideRepositoryProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    return makeGuideRepository(http, scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider));
});

// The guide and the catalogue below each take a repository from another provider, so they use the
// same instance every other reader of that provider gets.
const Provider<ProgrammeGuide> programmeGuideProvider("programmeGuideProvider", [](ProviderScope &scope) {
    GuideRepository &repository = scope.read(guideRepositoryProvider);
    PreferencesStore &prefs = scope.read(sharedPreferencesProvider);
    // Each account has its own guide: playlist accounts have no server or
    // user, but a key of their own.
    auto sessionKey = [&prefs]() -> QString { return stored_session::accountKey(prefs); };
    // The clock is handed over as a function, and the account key as a lambda that captures prefs
    // by reference and reads the key again on each call, so signing in to another account changes
    // the key without rebuilding the guide.
    return std::make_unique<ProgrammeGuide>(repository, scope.read(schedulerProvider),
                                            [] { return QDateTime::currentMSecsSinceEpoch(); }, sessionKey);
});

const Provider<StreamDiagnostics> streamDiagnosticsProvider("streamDiagnosticsProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    return makeStreamDiagnostics(http, scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider));
});

const Provider<AllChannelsCatalogue> allChannelsCatalogueProvider(
    "allChannelsCatalogueProvider", [](ProviderScope &scope) {
        LiveRepository &repository = scope.read(liveRepositoryProvider);
        return std::make_unique<AllChannelsCatalogue>(repository, scope.read(sharedPreferencesProvider),
                                                      scope.read(schedulerProvider));
    });

// Favourites and recent channels need only the preferences store, where the saved lists are kept.
const Provider<Favourites> favouritesProvider("favouritesProvider", [](ProviderScope &scope) {
    return std::make_unique<Favourites>(scope.read(sharedPreferencesProvider));
});

const Provider<RecentChannels> recentChannelsProvider("recentChannelsProvider", [](ProviderScope &scope) {
    return std::make_unique<RecentChannels>(scope.read(sharedPreferencesProvider));
});

} // namespace orvo
