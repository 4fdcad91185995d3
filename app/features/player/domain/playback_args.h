#pragma once
// What the home screen hands the player: the chosen channel and the list it
// was chosen from (the whole category, in display order).
#include "portal/catalogue/live_entities.h"

#include <QMetaType>

namespace orvo {

struct PlaybackArgs {
    PlaybackArgs() = default;
    PlaybackArgs(LiveStream channel, LiveStreamList channels)
        : channel(std::move(channel)), channels(std::move(channels)) {}

    LiveStream channel;
    LiveStreamList channels; // may be empty

    // Position of the first entry of `channels` with the channel's streamId;
    // 0 when there is none.
    int currentIndex() const;

    bool operator==(const PlaybackArgs &) const = default;
};

} // namespace orvo

Q_DECLARE_METATYPE(orvo::PlaybackArgs)
