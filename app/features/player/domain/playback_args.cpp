/*
 * Finds the chosen channel in its list by streamId.
 */
#include "features/player/domain/playback_args.h"

namespace orvo {

int PlaybackArgs::currentIndex() const
{
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (channels[i].streamId == channel.streamId)
            return int(i);
    }
    // Also returned for an empty list.
    return 0;
}

} // namespace orvo
