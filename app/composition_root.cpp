#include "composition_root.h"

#include "core/platform/preferences_store.h"
#include "core/providers/platform_providers.h"
#include "features/player/data/mpv_player.h"
#include "features/player/data/null_cast_sender.h"
#include "features/player/domain/player_providers.h"

namespace orvo {

std::unique_ptr<ProviderScope> makeAppScope()
{
    auto scope = std::make_unique<ProviderScope>();
    scope->overrideWith(mediaPlayerFactoryProvider, [](ProviderScope &) {
        return std::make_unique<MediaPlayerFactory>([]() -> MediaPlayer * { return new MpvPlayer(); });
    });
    scope->overrideWith(castSenderProvider, [](ProviderScope &) -> std::unique_ptr<CastSender> {
        return std::make_unique<NullCastSender>();
    });
    return scope;
}

void overrideStartupValues(ProviderScope &scope, PreferencesStore &prefs, bool isAndroidTV)
{
    scope.overrideWithValue(sharedPreferencesProvider, prefs);
    scope.overrideWith(isAndroidTVProvider, [isAndroidTV](ProviderScope &) { return std::make_unique<bool>(isAndroidTV); });
}

} // namespace orvo
