/*
 * Defines the platform services' providers declared in the header. Each is a named Provider whose
 * creation function the ProviderScope runs on first read; the scope then keeps the result and
 * returns it on later reads. sharedPreferencesProvider has no value until start-up overrides it.
 * secretProtectionProvider reads that store, so reading it before the override fails as well. The
 * scheduler and network reachability are made as Qt subclasses but are handed out as their
 * interface types.
 */
#include "core/providers/platform_providers.h"

#include "core/platform/http_client.h"
#include "core/platform/input_mode.h"
#include "core/platform/mpris_service.h"
#include "core/platform/navigator.h"
#include "core/platform/network_reachability.h"
#include "core/platform/platform_services.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/secret_protection.h"
#include "core/platform/window_manager.h"

namespace orvo {

namespace {
// One creation function for services built with their default constructor; it ignores the scope,
// so these services read no other provider.
template <typename T>
std::unique_ptr<T> makeDefault(ProviderScope &)
{
    return std::make_unique<T>();
}
} // namespace

// This message travels in the UnimplementedError thrown when the store is read without the
// override; read() passes it on, and tryRead() returns null instead.
const Provider<PreferencesStore> sharedPreferencesProvider(
    "sharedPreferencesProvider",
    mustBeOverridden<PreferencesStore>("sharedPreferencesProvider has no value of its own: override it at start-up "
                                       "with the opened preferences store before the root is attached."));

// The bool is made and owned like any other value, and readers get a reference to the scope's
// copy.
const Provider<bool> isTelevisionDeviceProvider("isTelevisionDeviceProvider",
                                         [](ProviderScope &) { return std::make_unique<bool>(false); });

// Needs no other provider, so it can be made at any time.
const Provider<HttpClient> httpClientProvider("httpClientProvider", [](ProviderScope &) {
    auto http = std::make_unique<HttpClient>();
    http->connectTimeoutMs = 15000;
    http->receiveTimeoutMs = 15000;
    return http;
});

// If the store is not overridden yet, this read throws; resolve() then stores nothing for this
// provider, and a later read tries again.
const Provider<SecretProtection> secretProtectionProvider("secretProtectionProvider", [](ProviderScope &scope) {
    return std::make_unique<SecretProtection>(scope.read(sharedPreferencesProvider).folder());
});

// Readers see only Scheduler; the object the scope owns is a QtScheduler.
const Provider<Scheduler> schedulerProvider("schedulerProvider", [](ProviderScope &) -> std::unique_ptr<Scheduler> {
    return std::make_unique<QtScheduler>();
});

const Provider<Navigator> navigatorProvider("navigatorProvider", makeDefault<Navigator>);
const Provider<WindowManager> windowManagerProvider("windowManagerProvider", makeDefault<WindowManager>);
const Provider<WakeLock> wakeLockProvider("wakeLockProvider", makeDefault<WakeLock>);
const Provider<Sounds> soundsProvider("soundsProvider", makeDefault<Sounds>);
const Provider<InputMode> inputModeProvider("inputModeProvider", makeDefault<InputMode>);
const Provider<AppLifecycle> appLifecycleProvider("appLifecycleProvider", makeDefault<AppLifecycle>);
const Provider<MprisService> mprisServiceProvider("mprisServiceProvider", makeDefault<MprisService>);
const Provider<NetworkReachability> networkReachabilityProvider(
    "networkReachabilityProvider", [](ProviderScope &) -> std::unique_ptr<NetworkReachability> {
        return std::make_unique<QtNetworkReachability>();
    });

} // namespace orvo
