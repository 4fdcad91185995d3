#pragma once
// What the player needs from outside that the desktop build chooses at
// start-up: the media engine behind each player screen and the Cast backend.
// Neither has a value of its own; the composition root provides both.
#include "core/providers/provider_scope.h"

#include <functional>

namespace orvo {

class CastSender;
class MediaPlayer;

// Makes a new media player for each player screen; the caller owns it.
using MediaPlayerFactory = std::function<MediaPlayer *()>;

extern const Provider<MediaPlayerFactory> mediaPlayerFactoryProvider;
extern const Provider<CastSender> castSenderProvider;

} // namespace orvo
