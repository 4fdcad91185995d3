#include "portal/portal_providers.h"

#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "core/platform/scheduler.h"
#include "portal/catalogue/all_channels_catalogue.h"
#include "portal/catalogue/live_repository.h"
#include "portal/guide/full_guide.h"
#include "portal/guide/full_guide_cache.h"
#include "portal/guide/full_guide_repository.h"
#include "portal/guide/guide_repository.h"
#include "portal/guide/guide_request_queue.h"
#include "portal/guide/programme_guide.h"
#include "portal/login/auth_repository.h"
#include "portal/session/portal_time_zone.h"
#include "portal/session/favourites.h"
#include "portal/session/recent_channels.h"
#include "portal/session/stored_session.h"
#include "portal/stream/catch_up_status_check.h"
#include "portal/stream/catch_up_url_builder.h"
#include "portal/stream/live_url_builder.h"
#include "portal/stream/stream_diagnostics.h"

#include <QDateTime>
#include <QStandardPaths>

namespace orvo {

const Provider<AuthRepository> authRepositoryProvider("authRepositoryProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    return makeAuthRepository(http, scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider));
});

const Provider<LiveRepository> liveRepositoryProvider("liveRepositoryProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    return makeLiveRepository(http, scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider));
});

const Provider<LiveUrlBuilder> liveUrlBuilderProvider("liveUrlBuilderProvider", [](ProviderScope &scope) {
    PreferencesStore &prefs = scope.read(sharedPreferencesProvider);
    return std::make_unique<LiveUrlBuilder>(prefs, scope.read(secretProtectionProvider));
});

const Provider<PortalTimeZone> portalTimeZoneProvider("portalTimeZoneProvider", [](ProviderScope &scope) {
    return std::make_unique<PortalTimeZone>(scope.read(sharedPreferencesProvider));
});

const Provider<GuideRepository> guideRepositoryProvider("guideRepositoryProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    PortalTimeZone &zone = scope.read(portalTimeZoneProvider);
    return makeGuideRepository(http, scope.read(sharedPreferencesProvider), scope.read(secretProtectionProvider), &zone);
});

const Provider<GuideRequestQueue> guideRequestQueueProvider("guideRequestQueueProvider", [](ProviderScope &scope) {
    return std::make_unique<GuideRequestQueue>(scope.read(schedulerProvider));
});

// The guides read their repository before the queue: made after both, they
// go first at the end of the run and abandon their requests on their way.
const Provider<ProgrammeGuide> programmeGuideProvider("programmeGuideProvider", [](ProviderScope &scope) {
    GuideRepository &repository = scope.read(guideRepositoryProvider);
    PreferencesStore &prefs = scope.read(sharedPreferencesProvider);
    // Each account has its own guide: playlist accounts have no server or
    // user, but a key of their own.
    auto sessionKey = [&prefs]() -> QString { return stored_session::accountKey(prefs); };
    return std::make_unique<ProgrammeGuide>(repository, scope.read(guideRequestQueueProvider),
                                            [] { return QDateTime::currentMSecsSinceEpoch(); }, sessionKey);
});

const Provider<FullGuideRepository> fullGuideRepositoryProvider("fullGuideRepositoryProvider", [](ProviderScope &scope) {
    HttpClient &http = scope.read(httpClientProvider);
    PreferencesStore &prefs = scope.read(sharedPreferencesProvider);
    SecretProtection &secrets = scope.read(secretProtectionProvider);
    return std::make_unique<FullGuideRepositoryImpl>(http, prefs, secrets, scope.read(portalTimeZoneProvider));
});

const Provider<FullGuide> fullGuideProvider("fullGuideProvider", [](ProviderScope &scope) {
    FullGuideRepository &repository = scope.read(fullGuideRepositoryProvider);
    PreferencesStore &prefs = scope.read(sharedPreferencesProvider);
    PortalTimeZone &zone = scope.read(portalTimeZoneProvider);
    // The guide's files: one folder per account under the user's cache folder.
    auto disk = std::make_unique<FullGuideCache>(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                                                 + QStringLiteral("/guide"));
    return std::make_unique<FullGuide>(repository, scope.read(guideRequestQueueProvider), std::move(disk),
                                       [&zone] { return zone.zone(); },
                                       [] { return QDateTime::currentMSecsSinceEpoch(); },
                                       [&prefs] { return stored_session::accountKey(prefs); });
});

const Provider<CatchUpUrlBuilder> catchUpUrlBuilderProvider("catchUpUrlBuilderProvider", [](ProviderScope &scope) {
    PreferencesStore &prefs = scope.read(sharedPreferencesProvider);
    SecretProtection &secrets = scope.read(secretProtectionProvider);
    return std::make_unique<CatchUpUrlBuilder>(prefs, secrets, scope.read(portalTimeZoneProvider));
});

const Provider<CatchUpStatusCheck> catchUpStatusCheckProvider("catchUpStatusCheckProvider", [](ProviderScope &scope) {
    return std::make_unique<CatchUpStatusCheck>(scope.read(httpClientProvider));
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

const Provider<Favourites> favouritesProvider("favouritesProvider", [](ProviderScope &scope) {
    return std::make_unique<Favourites>(scope.read(sharedPreferencesProvider));
});

const Provider<RecentChannels> recentChannelsProvider("recentChannelsProvider", [](ProviderScope &scope) {
    return std::make_unique<RecentChannels>(scope.read(sharedPreferencesProvider));
});

} // namespace orvo
