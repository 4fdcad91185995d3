#pragma once
// Tells when the machine woke from a suspend: the wall clock runs on through
// a suspend while the monotonic clock stands still, so between two looks a
// second apart the wall clock has jumped ahead of it. Everything runs on the
// injected scheduler, so tests move either clock at will.
#include "core/platform/scheduler.h"

#include <QObject>

namespace orvo {

class WakeDetector : public QObject
{
    Q_OBJECT
public:
    // How often the clocks are compared, and how far the wall clock must run
    // ahead of the monotonic one between two looks to count as a wake-up (a
    // busy thread delays both clocks alike, so it never counts).
    static constexpr int kLookIntervalMs = 1000;
    static constexpr qint64 kMinJumpMs = 5000;

    explicit WakeDetector(Scheduler &scheduler, QObject *parent = nullptr);
    ~WakeDetector() override;

    void start();
    void stop();
    bool isRunning() const { return m_timer != 0; }

signals:
    // `sleptMs`: how far the wall clock ran ahead.
    void woke(qint64 sleptMs);

private:
    void scheduleLook();
    void look();

    Scheduler &m_scheduler;
    Scheduler::TimerId m_timer = 0;
    qint64 m_lastMonotonicMs = 0;
    qint64 m_lastWallMs = 0;
};

} // namespace orvo
