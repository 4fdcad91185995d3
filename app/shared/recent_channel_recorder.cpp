/*
 * Arms one ten-second scheduler timer per channel shown. Repeating the same stream id keeps that
 * timer; another channel or stopped cancels it. Only a timer that fires records the channel.
 */
#include "shared/recent_channel_recorder.h"

#include "portal/session/recent_channels.h"

namespace orvo {

RecentChannelRecorder::RecentChannelRecorder(Scheduler &scheduler, RecentChannels &recents, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_recents(recents)
{
}

// Cancelling here keeps the callback from running on a destroyed recorder.
RecentChannelRecorder::~RecentChannelRecorder() { stopped(); }

void RecentChannelRecorder::playing(const LiveStream &channel)
{
    if (m_shown && m_shown->streamId == channel.streamId)
        return;
    stopped();
    m_shown = channel;
    m_timer = m_scheduler.singleShot(kWatchedAfterMs, this, [this] {
        m_timer = 0;
        m_recents.record(*m_shown);
    });
}

void RecentChannelRecorder::stopped()
{
    if (m_timer != 0)
        m_scheduler.cancel(m_timer);
    m_timer = 0;
    m_shown.reset();
}

} // namespace orvo
