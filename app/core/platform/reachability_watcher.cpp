/*
 * Runs one probe at a time until the server answers. start() makes a fresh probe context and arms
 * the timer for one interval; each firing calls probeNow, whose answer either rearms the timer for
 * another interval or stops watching and emits restored(). onSystemOnline pulls a pending probe
 * forward to zero delay. stop() cancels the timer and deletes the probe context.
 */
#include "core/platform/reachability_watcher.h"

#include "core/platform/network_reachability.h"

namespace orvo {

ReachabilityWatcher::ReachabilityWatcher(Scheduler &scheduler, NetworkReachability *system, Probe probe,
                                         QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_probe(std::move(probe))
{
    if (system)
        connect(system, &NetworkReachability::onlineChanged, this, &ReachabilityWatcher::onSystemOnline);
}

ReachabilityWatcher::~ReachabilityWatcher() { stop(); }

void ReachabilityWatcher::start()
{
    if (m_watching)
        return;
    m_watching = true;
    m_probeContext = new QObject(this);
    scheduleProbe(kProbeIntervalMs);
}

void ReachabilityWatcher::stop()
{
    m_watching = false;
    m_probing = false;
    if (m_timer != 0)
        m_scheduler.cancel(m_timer);
    m_timer = 0;
    // Drops the answer of a probe under way.
    delete m_probeContext;
    m_probeContext = nullptr;
}

void ReachabilityWatcher::scheduleProbe(int delayMs)
{
    if (m_timer != 0)
        m_scheduler.cancel(m_timer);
    m_timer = m_scheduler.singleShot(delayMs, this, [this] {
        // Cleared first, so that m_timer is non-zero only while a timer is pending and later
        // cancels never target a fired id.
        m_timer = 0;
        probeNow();
    });
}

void ReachabilityWatcher::probeNow()
{
    // The m_probing check keeps a second probe from starting while one is awaiting its answer.
    if (!m_watching || m_probing || !m_probe)
        return;
    m_probing = true;
    ++m_probesMade;
    m_probe(m_probeContext, [this](bool answered) {
        m_probing = false;
        // Set false by stop() while the probe ran; its answer is then dropped and nothing is
        // rescheduled.
        if (!m_watching)
            return;
        if (!answered) {
            scheduleProbe(kProbeIntervalMs);
            return;
        }
        stop();
        emit restored();
    });
}

void ReachabilityWatcher::onSystemOnline(bool online)
{
    // The network is back: no need to wait for the probe's turn.
    if (m_watching && online && !m_probing)
        scheduleProbe(0);
}

} // namespace orvo
