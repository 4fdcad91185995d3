#pragma once
// The platform services' providers. The preferences store and the TV-device
// flag are fixed by start-up (overrides); the rest is made on first use and
// kept for the whole run.
#include "core/providers/provider_scope.h"

namespace orvo {

class AppLifecycle;
class HttpClient;
class InputMode;
class MprisService;
class Navigator;
class NetworkReachability;
class PreferencesStore;
class Scheduler;
class SecretProtection;
class Sounds;
class WakeLock;
class WindowManager;

// No value of its own: start-up overrides it with the opened store.
extern const Provider<PreferencesStore> sharedPreferencesProvider;
// False unless start-up says otherwise.
extern const Provider<bool> isTelevisionDeviceProvider;
// Connection and receive time-outs of 15 s.
extern const Provider<HttpClient> httpClientProvider;
// The password's protection at rest, keyed beside the preferences file.
extern const Provider<SecretProtection> secretProtectionProvider;
extern const Provider<Scheduler> schedulerProvider;
extern const Provider<Navigator> navigatorProvider;
extern const Provider<WindowManager> windowManagerProvider;
extern const Provider<WakeLock> wakeLockProvider;
extern const Provider<Sounds> soundsProvider;
// Keyboard or pointer: whether desktop focus highlights are drawn.
extern const Provider<InputMode> inputModeProvider;
extern const Provider<AppLifecycle> appLifecycleProvider;
// The desktop's media controls; on the bus once start-up starts it.
extern const Provider<MprisService> mprisServiceProvider;
// What the system says about the network (Qt's network information).
extern const Provider<NetworkReachability> networkReachabilityProvider;

} // namespace orvo
