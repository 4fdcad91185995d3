/*
 * Keeps a per-channel now/next cache and serves it to a GuideRequestQueue as one of its sources.
 * Screens' demands are passed on with this guide as the source, and the queue calls needsRequest
 * and freshForMs to decide what to fetch. startRequest fetches a short listing through the
 * repository, and onFetched stores it with a wall-clock expiry, emits guideChanged and turns the
 * outcome into the queue's RequestEnd. checkSession runs before each demand is set and wipes the
 * cache when the session key changes.
 */
#include "portal/guide/programme_guide.h"

#include "core/platform/log.h"
#include "portal/guide/guide_repository.h"

#include <algorithm>
#include <vector>

namespace orvo {

ProgrammeGuide::ProgrammeGuide(GuideRepository &repository, GuideRequestQueue &queue,
                               std::function<qint64()> wallClockMs, std::function<QString()> sessionKey,
                               QObject *parent)
    : QObject(parent), m_repository(repository), m_queue(queue), m_scheduler(queue.scheduler()),
      m_wallClockMs(std::move(wallClockMs)), m_sessionKey(std::move(sessionKey))
{
}

// This form builds and owns its queue; m_ownQueue is declared before m_queue, so the reference
// binds to an object that already exists.
ProgrammeGuide::ProgrammeGuide(GuideRepository &repository, Scheduler &scheduler, std::function<qint64()> wallClockMs,
                               std::function<QString()> sessionKey, QObject *parent)
    : QObject(parent), m_repository(repository), m_ownQueue(std::make_unique<GuideRequestQueue>(scheduler)),
      m_queue(*m_ownQueue), m_scheduler(scheduler), m_wallClockMs(std::move(wallClockMs)),
      m_sessionKey(std::move(sessionKey))
{
}

// forget rather than abandon: the queue also drops this guide's demands, so it never calls back
// into a destroyed source.
ProgrammeGuide::~ProgrammeGuide()
{
    // Requests still running are abandoned with their contexts.
    m_queue.forget(this);
}

// --- Demands ------------------------------------------------------------------

void ProgrammeGuide::setDemand(const void *client, Priority priority, const QStringList &streamIds)
{
    // The session is checked first, so a new account's demand never finds the previous account's
    // entries fresh.
    checkSession();
    m_queue.setDemand(client, this, priority, streamIds);
}

void ProgrammeGuide::clearDemand(const void *client) { m_queue.clearDemand(client, this); }

// --- Stream opens ---------------------------------------------------------------

void ProgrammeGuide::holdForStreamOpen(const void *holder) { m_queue.holdForStreamOpen(holder); }

void ProgrammeGuide::releaseStreamOpen(const void *holder) { m_queue.releaseStreamOpen(holder); }

// --- Requests -------------------------------------------------------------------

bool ProgrammeGuide::isFresh(const QString &streamId) const
{
    const auto it = m_cache.constFind(streamId);
    // An entry expiring exactly now already counts as stale.
    return it != m_cache.constEnd() && it->expiresMs > m_wallClockMs();
}

bool ProgrammeGuide::needsRequest(const QString &streamId) const { return !isFresh(streamId); }

qint64 ProgrammeGuide::freshForMs(const QString &streamId) const
{
    const auto it = m_cache.constFind(streamId);
    // This is negative for an expired entry; the queue treats zero or less as nothing fresh.
    return it == m_cache.constEnd() ? 0 : it->expiresMs - m_wallClockMs();
}

void ProgrammeGuide::startRequest(const QString &streamId, QObject *context,
                                  std::function<void(GuideRequestQueue::RequestEnd)> finished)
{
    // onFetched updates the cache before the queue hears of the end, so the queue's next pump
    // already sees the new freshness.
    m_repository.getShortEpg(streamId, context, [this, streamId, finished = std::move(finished)](GuideFetch fetch) {
        finished(onFetched(streamId, fetch));
    });
}

GuideRequestQueue::RequestEnd ProgrammeGuide::onFetched(const QString &streamId, const GuideFetch &fetch)
{
    using End = GuideRequestQueue::RequestEnd;
    const qint64 now = m_wallClockMs();
    switch (fetch.outcome) {
    // Refusals and time-outs cache nothing, so the channel stays needed; only the queue's pause
    // holds back a retry.
    case GuideFetch::Outcome::Refused:
        return End{End::Kind::Refused, QStringLiteral("HTTP %1").arg(fetch.status)};
    case GuideFetch::Outcome::TimedOut:
        return End{End::Kind::TimedOut,
                   QStringLiteral("sin respuesta en %1 s").arg(GuideRepositoryImpl::kTimeoutMs / 1000)};
    case GuideFetch::Outcome::Failed:
        // A failure caches an empty entry for kFailureCacheMs. nowNext then shows nothing, and the
        // channel is not asked for again until that entry expires.
        m_cache.insert(streamId, Entry{{}, now + kFailureCacheMs});
        emit guideChanged(streamId);
        break;
    case GuideFetch::Outcome::Listings: {
        Entry entry{fetch.listings, now + kMaxCacheMs};
        // Kept until the programme on now (or, in a gap, the next one) ends.
        const NowNext nn = nowNextAt(entry.listings, now);
        // Example: at 10:00 a programme ending at 10:20 gives expiry 10:10 (the maximum), and one
        // ending at 10:00:05 gives 10:00:30 (the minimum). With no current or next programme,
        // expiry stays at now + kMaxCacheMs.
        const std::optional<GuideListing> &first = nn.now ? nn.now : nn.next;
        if (first)
            entry.expiresMs = std::clamp(first->endMs, now + kMinCacheMs, now + kMaxCacheMs);
        m_cache.insert(streamId, std::move(entry));
        trimCache();
        emit guideChanged(streamId);
        break;
    }
    }
    return End{};
}

// --- Cache ----------------------------------------------------------------------

NowNext ProgrammeGuide::nowNext(const QString &streamId) const
{
    const auto it = m_cache.constFind(streamId);
    if (it == m_cache.constEnd())
        return {};
    // This is evaluated at the current wall clock, so an expired entry still answers from its
    // listings until it is replaced.
    return nowNextAt(it->listings, m_wallClockMs());
}

qint64 ProgrammeGuide::nextChangeMs(const QString &streamId) const
{
    const auto it = m_cache.constFind(streamId);
    if (it == m_cache.constEnd())
        return 0;
    const qint64 now = m_wallClockMs();
    qint64 next = 0;
    for (const GuideListing &l : it->listings) {
        // Starts count as well as ends. Example: with listings 9:00–10:00 and 10:30–11:00, at 9:45
        // this gives 10:00; at 10:10 it gives 10:30.
        for (const qint64 t : {l.startMs, l.endMs}) {
            if (t > now && (next == 0 || t < next))
                next = t;
        }
    }
    return next;
}

void ProgrammeGuide::checkSession()
{
    // Without a session key function, the cache is never cleared for a change of account.
    if (!m_sessionKey)
        return;
    const QString session = m_sessionKey();
    if (session == m_session)
        return;
    m_session = session;
    // Another account (or none): nothing of the previous one is shown.
    m_queue.abandon(this);
    // Keys are copied before clearing, so every listener learns that its channel now has nothing.
    const QList<QString> known = m_cache.keys();
    m_cache.clear();
    for (const QString &id : known)
        emit guideChanged(id);
}

void ProgrammeGuide::trimCache()
{
    if (m_cache.size() <= kMaxCachedChannels)
        return;
    const qint64 now = m_wallClockMs();
    // Demanded channels survive both passes.
    const QStringList keep = m_queue.wanted(this);
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->expiresMs <= now && !keep.contains(it.key()))
            it = m_cache.erase(it);
        else
            ++it;
    }
    if (m_cache.size() <= kMaxCachedChannels)
        return;
    // If still over the limit, every undemanded entry goes, fresh or not, which can leave far
    // fewer than kMaxCachedChannels.
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (!keep.contains(it.key()))
            it = m_cache.erase(it);
        else
            ++it;
    }
}

} // namespace orvo
