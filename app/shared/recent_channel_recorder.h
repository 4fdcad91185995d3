#pragma once
// Decides when a channel counts as watched: once the player has shown it for
// ten seconds without a break. The player reports what it shows (playing a
// channel, or nothing any more); zapping past a channel, or a channel that
// fails before ten seconds, leaves the recent channels as they were.
#include "core/platform/scheduler.h"
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <optional>

namespace orvo {

class RecentChannels;

class RecentChannelRecorder : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWatchedAfterMs = 10000;

    RecentChannelRecorder(Scheduler &scheduler, RecentChannels &recents, QObject *parent = nullptr);
    ~RecentChannelRecorder() override;

    // The player shows `channel` (its picture plays). Said again for the
    // channel already shown (a reconnection), it changes nothing; another
    // channel starts the count afresh.
    void playing(const LiveStream &channel);
    // Nothing plays any more: stopped, failed, paused, or the player closed.
    void stopped();

private:
    Scheduler &m_scheduler;
    RecentChannels &m_recents;
    std::optional<LiveStream> m_shown;
    Scheduler::TimerId m_timer = 0;
};

} // namespace orvo
