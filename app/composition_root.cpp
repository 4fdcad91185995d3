/*
 * Builds the run's provider scope with the desktop player engine, the Cast sender and the
 * catalogue and guide of the account in use. makeAppScope runs first. overrideStartupValues is
 * applied to that scope once the preferences store is open and the TV flag is known.
 */
#include "composition_root.h"

#include "accounts/account_sources.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/providers/platform_providers.h"
#include "features/player/data/cast/cast_v2_sender.h"
#include "features/player/data/mpv_player.h"
#include "features/player/domain/player_providers.h"

namespace orvo {

std::unique_ptr<ProviderScope> makeAppScope()
{
    auto scope = std::make_unique<ProviderScope>();
    scope->overrideWith(mediaPlayerFactoryProvider, [](ProviderScope &) {
        // Each call of the factory's function makes a new MpvPlayer and returns it as a raw
        // pointer.
        return std::make_unique<MediaPlayerFactory>([]() -> MediaPlayer * { return new MpvPlayer(); });
    });
    scope->overrideWith(castSenderProvider, [](ProviderScope &scope) -> std::unique_ptr<CastSender> {
        // The scheduler is read from the same scope when the Cast sender provider is first used.
        return CastV2Sender::createDefault(scope.read(schedulerProvider));
    });
    // The catalogue and the guide are those of the account in use.
    useAccountSources(*scope);
    return scope;
}

void overrideStartupValues(ProviderScope &scope, PreferencesStore &prefs, bool isTelevisionDevice)
{
    scope.overrideWithValue(sharedPreferencesProvider, prefs);
    // The flag is captured by value, so the provider yields a new bool holding what start-up
    // passed.
    scope.overrideWith(isTelevisionDeviceProvider, [isTelevisionDevice](ProviderScope &) { return std::make_unique<bool>(isTelevisionDevice); });
}

} // namespace orvo
