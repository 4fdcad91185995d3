#include "portal/portal_providers.h"

#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "portal/catalogue/live_repository.h"
#include "portal/login/auth_repository.h"
#include "portal/stream/live_url_builder.h"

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

} // namespace orvo
