#include "core/platform/wake_detector.h"

namespace orvo {

WakeDetector::WakeDetector(Scheduler &scheduler, QObject *parent) : QObject(parent), m_scheduler(scheduler) {}

WakeDetector::~WakeDetector() { stop(); }

void WakeDetector::start()
{
    if (m_timer != 0)
        return;
    m_lastMonotonicMs = m_scheduler.nowMs();
    m_lastWallMs = m_scheduler.wallClockMs();
    scheduleLook();
}

void WakeDetector::stop()
{
    if (m_timer != 0)
        m_scheduler.cancel(m_timer);
    m_timer = 0;
}

void WakeDetector::scheduleLook()
{
    m_timer = m_scheduler.singleShot(kLookIntervalMs, this, [this] {
        m_timer = 0;
        look();
    });
}

void WakeDetector::look()
{
    const qint64 monotonic = m_scheduler.nowMs();
    const qint64 wall = m_scheduler.wallClockMs();
    const qint64 ahead = (wall - m_lastWallMs) - (monotonic - m_lastMonotonicMs);
    m_lastMonotonicMs = monotonic;
    m_lastWallMs = wall;
    scheduleLook();
    // A wall clock set back, or moved by less than a suspend could explain,
    // is not a wake-up.
    if (ahead >= kMinJumpMs)
        emit woke(ahead);
}

} // namespace orvo
