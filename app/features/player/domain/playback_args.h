#pragma once
// What the home screen hands the player: the chosen channel and the list it
// was chosen from (the whole category, in display order).
#include "portal/catalogue/live_entities.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace orvo {

// A programme of the channel's archive, played instead of the live channel.
struct CatchUpProgramme {
    QString title;
    qint64 startMs = 0; // UTC milliseconds
    qint64 endMs = 0;
    bool operator==(const CatchUpProgramme &) const = default;
};

struct PlaybackArgs {
    PlaybackArgs() = default;
    PlaybackArgs(LiveStream channel, LiveStreamList channels)
        : channel(std::move(channel)), channels(std::move(channels)) {}

    LiveStream channel;
    LiveStreamList channels; // may be empty
    // Set: the player starts on this programme of the channel's archive.
    std::optional<CatchUpProgramme> catchUp;

    // Position of the first entry of `channels` with the channel's streamId;
    // 0 when there is none.
    int currentIndex() const;

    bool operator==(const PlaybackArgs &) const = default;
};

} // namespace orvo

Q_DECLARE_METATYPE(orvo::PlaybackArgs)
