/*
 * Defines the media engine and Cast backend providers; each default is built with mustBeOverridden
 * and a message naming what the composition root supplies.
 */
#include "features/player/domain/player_providers.h"

#include "features/player/domain/cast_sender.h"
#include "features/player/domain/media_player.h"

namespace orvo {

// The first argument is the provider's name, matching the variable.
const Provider<MediaPlayerFactory> mediaPlayerFactoryProvider(
    "mediaPlayerFactoryProvider",
    mustBeOverridden<MediaPlayerFactory>("mediaPlayerFactoryProvider: the composition root provides the media engine."));

const Provider<CastSender> castSenderProvider(
    "castSenderProvider",
    mustBeOverridden<CastSender>("castSenderProvider: the composition root provides the Cast backend."));

} // namespace orvo
