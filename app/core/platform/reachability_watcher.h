#pragma once
// Waits for a server to answer again after the network went away. A probe of
// the server (any answer counts) runs every few seconds on the injected
// scheduler, one at a time; when the system reports the network back, the
// next probe runs at once rather than at its turn. The system's word alone
// is never taken: it may say "online" while the server is unreachable, or
// know nothing at all.
#include "core/platform/scheduler.h"

#include <QObject>
#include <functional>

namespace orvo {

class NetworkReachability;

class ReachabilityWatcher : public QObject
{
    Q_OBJECT
public:
    // Asks the server once; `answered` is called once with whether it
    // answered at all (it must end within a deadline of its own).
    using Probe = std::function<void(QObject *context, std::function<void(bool answered)> answered)>;

    static constexpr int kProbeIntervalMs = 5000;

    // `system` may be null (no network information on this machine).
    ReachabilityWatcher(Scheduler &scheduler, NetworkReachability *system, Probe probe, QObject *parent = nullptr);
    ~ReachabilityWatcher() override;

    // Starts watching; the first probe follows one interval later (the
    // failure that started the watch was just seen).
    void start();
    // Stops; a probe under way is then ignored.
    void stop();
    bool isWatching() const { return m_watching; }
    int probesMade() const { return m_probesMade; }

signals:
    // The server answered a probe; watching has stopped.
    void restored();

private:
    void scheduleProbe(int delayMs);
    void probeNow();
    void onSystemOnline(bool online);

    Scheduler &m_scheduler;
    Probe m_probe;
    bool m_watching = false;
    bool m_probing = false;
    // Probes answer on this; a new one is made for every watch, so an
    // answer meant for an earlier watch never counts.
    QObject *m_probeContext = nullptr;
    Scheduler::TimerId m_timer = 0;
    int m_probesMade = 0;
};

} // namespace orvo
