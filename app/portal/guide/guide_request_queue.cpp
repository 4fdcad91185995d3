/*
 * Schedules guide requests from any number of sources. Clients set demands keyed by client and
 * source, and ordered() flattens them by priority, then by first-demand order, into unique
 * (source, channel) pairs. pump() starts those a source still needs while fewer than kMaxInFlight
 * run and neither a pause nor a stream-open hold is active. Each running request owns a QObject
 * context in m_inFlight; deleting it abandons the request, and finished() acts only when the
 * stored context still matches. An end that is not Answered starts a single pause timer, and every
 * pump ends by arming one renewal timer for the earliest demanded channel to go stale.
 */
#include "portal/guide/guide_request_queue.h"

#include "core/platform/log.h"

#include <algorithm>
#include <set>

namespace orvo {

GuideRequestQueue::GuideRequestQueue(Scheduler &scheduler, QObject *parent) : QObject(parent), m_scheduler(scheduler) {}

GuideRequestQueue::~GuideRequestQueue()
{
    // Requests still running are abandoned with their contexts.
    abandonWhere([](Source *) { return true; });
}

// --- Demands --------------------------------------------------------------------

void GuideRequestQueue::setDemand(const void *client, Source *source, Priority priority, const QStringList &streamIds)
{
    // An empty list withdraws the demand, so a client and source pair never stays in m_demands
    // with no channels.
    if (streamIds.isEmpty()) {
        clearDemand(client, source);
        return;
    }
    const DemandKey key{client, source};
    auto it = m_demands.find(key);
    // m_nextOrder is taken only on first insertion, so a later call for the same pair changes
    // priority and channels but keeps its place among equal priorities.
    if (it == m_demands.end())
        it = m_demands.emplace(key, Demand{priority, m_nextOrder++, {}}).first;
    it->second.priority = priority;
    it->second.streamIds = streamIds;
    pump();
}

void GuideRequestQueue::clearDemand(const void *client, Source *source)
{
    // Removing a demand cannot make anything startable, so only the renewal timer is recomputed;
    // an unknown pair erases nothing and leaves the timers untouched.
    if (m_demands.erase(DemandKey{client, source}) > 0)
        scheduleRenewal();
}

void GuideRequestQueue::forget(Source *source)
{
    // Keys are (client, source), so this drops every client's demand on the source.
    for (auto it = m_demands.begin(); it != m_demands.end();)
        it = it->first.second == source ? m_demands.erase(it) : std::next(it);
    abandon(source);
}

void GuideRequestQueue::abandon(Source *source)
{
    abandonWhere([source](Source *s) { return s == source; });
}

std::vector<GuideRequestQueue::RequestKey> GuideRequestQueue::ordered() const
{
    std::vector<std::pair<const DemandKey *, const Demand *>> demands;
    demands.reserve(m_demands.size());
    for (const auto &[key, demand] : m_demands)
        demands.emplace_back(&key, &demand);
    // Playing sorts lowest, so a Visible demand made first still comes after a Focused one made
    // later; equal priorities fall back to order.
    std::sort(demands.begin(), demands.end(), [](const auto &a, const auto &b) {
        return a.second->priority != b.second->priority ? a.second->priority < b.second->priority
                                                        : a.second->order < b.second->order;
    });
    std::vector<RequestKey> out;
    std::set<RequestKey> seen;
    for (const auto &[key, demand] : demands) {
        for (const QString &id : demand->streamIds) {
            RequestKey request{key->second, id};
            // A channel demanded several times for one source appears once, at its most urgent
            // place. Example: Playing ["a"] and Visible ["b", "a"] give (s, "a"), (s, "b"). Empty
            // ids are skipped.
            if (!id.isEmpty() && seen.insert(request).second)
                out.push_back(std::move(request));
        }
    }
    return out;
}

QStringList GuideRequestQueue::wanted(const Source *source) const
{
    QStringList out;
    for (const RequestKey &key : ordered()) {
        if (key.first == source)
            out.append(key.second);
    }
    return out;
}

bool GuideRequestQueue::isInFlight(const Source *source, const QString &streamId) const
{
    // The const_cast only builds a lookup key of the map's key type.
    return m_inFlight.count(RequestKey{const_cast<Source *>(source), streamId}) > 0;
}

// --- Stream opens ---------------------------------------------------------------

void GuideRequestQueue::holdForStreamOpen(const void *holder)
{
    m_holds.insert(holder);
    // The open must not share the account's connections with the guide.
    abandonWhere([](Source *) { return true; });
    // Each new hold restarts the timer. When it fires, every holder is dropped at once, so a stuck
    // open delays the guide at most kMaxHoldMs after the last hold.
    m_scheduler.cancel(m_holdTimer);
    m_holdTimer = m_scheduler.singleShot(kMaxHoldMs, this, [this] {
        m_holdTimer = 0;
        m_holds.clear();
        pump();
    });
}

void GuideRequestQueue::releaseStreamOpen(const void *holder)
{
    // An unknown or already released holder changes nothing.
    if (!m_holds.remove(holder))
        return;
    // While other holders remain, the hold timer keeps running.
    if (m_holds.isEmpty()) {
        m_scheduler.cancel(m_holdTimer);
        m_holdTimer = 0;
    }
    pump();
}

void GuideRequestQueue::abandonWhere(const std::function<bool(Source *)> &which)
{
    // Contexts are deleted only after every matching entry is erased, so m_inFlight no longer
    // refers to them when they are destroyed.
    std::vector<QObject *> contexts;
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        if (which(it->first.first)) {
            contexts.push_back(it->second);
            it = m_inFlight.erase(it);
        } else {
            ++it;
        }
    }
    for (QObject *context : contexts)
        delete context; // the request goes with it, unanswered
}

// --- Requests -------------------------------------------------------------------

void GuideRequestQueue::pump()
{
    // A source may report its end from inside startRequest, which calls pump again. That nested
    // call only sets m_pumpAgain, and the outer loop goes round with a fresh ordering.
    if (m_pumping) {
        m_pumpAgain = true; // an answer came while starting requests
        return;
    }
    m_pumping = true;
    do {
        m_pumpAgain = false;
        if (isPaused() || isHeld() || int(m_inFlight.size()) >= kMaxInFlight)
            break;
        for (const RequestKey &key : ordered()) {
            // These are checked again for each key, because a request that ends at once can pause
            // the queue or change what is in flight.
            if (int(m_inFlight.size()) >= kMaxInFlight || isPaused() || isHeld())
                break;
            // Channels already running, or still fresh for their source, are skipped.
            if (m_inFlight.count(key) || !key.first->needsRequest(key.second))
                continue;
            startRequest(key.first, key.second);
        }
    } while (m_pumpAgain);
    m_pumping = false;
    scheduleRenewal();
}

void GuideRequestQueue::scheduleRenewal()
{
    // One timer, for the first answer of a demanded channel to go stale: it
    // is then asked for again.
    qint64 soonest = 0;
    for (const RequestKey &key : ordered()) {
        // Running channels are left out; their end calls pump, which recomputes the timer.
        if (m_inFlight.count(key))
            continue;
        const qint64 fresh = key.first->freshForMs(key.second);
        // Example: freshForMs values 0, 45000 and 12000 give soonest = 12000. Zero or less means
        // nothing fresh, which pump has already requested.
        if (fresh > 0 && (soonest == 0 || fresh < soonest))
            soonest = fresh;
    }
    const qint64 due = soonest > 0 ? m_scheduler.nowMs() + soonest : 0;
    // When the due time is unchanged and the timer is still active, or no renewal was needed
    // before or now, nothing is rearmed; this avoids resetting the timer on every pump.
    if (due == m_renewalDueMs && (due == 0 || m_scheduler.isActive(m_renewalTimer)))
        return;
    m_scheduler.cancel(m_renewalTimer);
    m_renewalTimer = 0;
    m_renewalDueMs = due;
    if (due == 0)
        return;
    // The delay is capped at kMaxRenewalDelayMs so it fits an int; when a capped timer fires, pump
    // recomputes and sets it again.
    m_renewalTimer = m_scheduler.singleShot(int(std::min(soonest, kMaxRenewalDelayMs)), this, [this] {
        m_renewalTimer = 0;
        m_renewalDueMs = 0;
        pump();
    });
}

void GuideRequestQueue::startRequest(Source *source, const QString &streamId)
{
    // Parented to the queue, any context still alive is destroyed along with it.
    auto *context = new QObject(this);
    const RequestKey key{source, streamId};
    m_inFlight.emplace(key, context);
    source->startRequest(streamId, context, [this, key, context](RequestEnd end) { finished(key, context, end); });
}

void GuideRequestQueue::finished(const RequestKey &key, QObject *context, const RequestEnd &end)
{
    const auto it = m_inFlight.find(key);
    // An answer from an abandoned request whose key was started again meets a different context
    // and is ignored.
    if (it == m_inFlight.end() || it->second != context)
        return;
    m_inFlight.erase(it);
    // The callback runs from the source's handling of this request, so the context is deleted on a
    // later event-loop turn rather than at once.
    context->deleteLater();
    // Refused and TimedOut both pause every source, not only the one that failed.
    if (end.kind != RequestEnd::Kind::Answered)
        pause(end.why);
    pump();
}

void GuideRequestQueue::pause(const QString &why)
{
    // Failures that arrive during a pause neither extend it nor log again.
    if (isPaused())
        return; // one line and one pause, however many answers say so
    log(QStringLiteral("⚠️ Guía de programación en pausa %1 s: %2").arg(kPauseMs / 1000).arg(clipForLog(why)));
    // Clearing m_pauseTimer is what isPaused() reads, so pump can resume.
    m_pauseTimer = m_scheduler.singleShot(kPauseMs, this, [this] {
        m_pauseTimer = 0;
        pump();
    });
}

} // namespace orvo
