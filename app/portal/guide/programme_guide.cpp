#include "portal/guide/programme_guide.h"

#include "core/platform/log.h"
#include "portal/guide/guide_repository.h"

#include <algorithm>
#include <vector>

namespace orvo {

ProgrammeGuide::ProgrammeGuide(GuideRepository &repository, Scheduler &scheduler, std::function<qint64()> wallClockMs,
                               std::function<QString()> sessionKey, QObject *parent)
    : QObject(parent), m_repository(repository), m_scheduler(scheduler), m_wallClockMs(std::move(wallClockMs)),
      m_sessionKey(std::move(sessionKey))
{
}

ProgrammeGuide::~ProgrammeGuide()
{
    // Requests still running are abandoned with their contexts.
    abandonInFlight();
}

// --- Demands ------------------------------------------------------------------

void ProgrammeGuide::setDemand(const void *client, Priority priority, const QStringList &streamIds)
{
    if (streamIds.isEmpty()) {
        clearDemand(client);
        return;
    }
    auto it = m_demands.find(client);
    if (it == m_demands.end())
        it = m_demands.emplace(client, Demand{priority, m_nextOrder++, {}}).first;
    it->second.priority = priority;
    it->second.streamIds = streamIds;
    checkSession();
    pump();
}

void ProgrammeGuide::clearDemand(const void *client)
{
    if (m_demands.erase(client) > 0)
        scheduleExpiry();
}

QStringList ProgrammeGuide::wanted() const
{
    std::vector<const Demand *> demands;
    demands.reserve(m_demands.size());
    for (const auto &[client, demand] : m_demands)
        demands.push_back(&demand);
    std::sort(demands.begin(), demands.end(), [](const Demand *a, const Demand *b) {
        return a->priority != b->priority ? a->priority < b->priority : a->order < b->order;
    });
    QStringList out;
    QSet<QString> seen;
    for (const Demand *d : demands) {
        for (const QString &id : d->streamIds) {
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                out.append(id);
            }
        }
    }
    return out;
}

// --- Stream opens ---------------------------------------------------------------

void ProgrammeGuide::holdForStreamOpen(const void *holder)
{
    m_holds.insert(holder);
    // The open must not share the account's connections with the guide.
    abandonInFlight();
    m_scheduler.cancel(m_holdTimer);
    m_holdTimer = m_scheduler.singleShot(kMaxHoldMs, this, [this] {
        m_holdTimer = 0;
        m_holds.clear();
        pump();
    });
}

void ProgrammeGuide::releaseStreamOpen(const void *holder)
{
    if (!m_holds.remove(holder))
        return;
    if (m_holds.isEmpty()) {
        m_scheduler.cancel(m_holdTimer);
        m_holdTimer = 0;
    }
    pump();
}

void ProgrammeGuide::abandonInFlight()
{
    const QHash<QString, QObject *> running = std::exchange(m_inFlight, {});
    for (QObject *context : running)
        delete context; // the request goes with it, unanswered
}

// --- Requests -------------------------------------------------------------------

bool ProgrammeGuide::isFresh(const QString &streamId) const
{
    const auto it = m_cache.constFind(streamId);
    return it != m_cache.constEnd() && it->expiresMs > m_wallClockMs();
}

void ProgrammeGuide::pump()
{
    if (m_pumping)
        return;
    m_pumping = true;
    if (!isPaused() && !isHeld() && m_inFlight.size() < kMaxInFlight) {
        for (const QString &id : wanted()) {
            if (m_inFlight.size() >= kMaxInFlight)
                break;
            if (m_inFlight.contains(id) || isFresh(id))
                continue;
            startRequest(id);
        }
    }
    m_pumping = false;
    scheduleExpiry();
}

void ProgrammeGuide::startRequest(const QString &streamId)
{
    auto *context = new QObject(this);
    m_inFlight.insert(streamId, context);
    m_repository.getShortEpg(streamId, context, [this, streamId, context](GuideFetch fetch) {
        if (m_inFlight.value(streamId) != context)
            return;
        m_inFlight.remove(streamId);
        context->deleteLater();
        onFetched(streamId, fetch);
    });
}

void ProgrammeGuide::onFetched(const QString &streamId, const GuideFetch &fetch)
{
    const qint64 now = m_wallClockMs();
    switch (fetch.outcome) {
    case GuideFetch::Outcome::Refused:
        pause(QStringLiteral("HTTP %1").arg(fetch.status));
        break;
    case GuideFetch::Outcome::TimedOut:
        pause(QStringLiteral("sin respuesta en %1 s").arg(GuideRepositoryImpl::kTimeoutMs / 1000));
        break;
    case GuideFetch::Outcome::Failed:
        m_cache.insert(streamId, Entry{{}, now + kFailureCacheMs});
        emit guideChanged(streamId);
        break;
    case GuideFetch::Outcome::Listings: {
        Entry entry{fetch.listings, now + kMaxCacheMs};
        // Kept until the programme on now (or, in a gap, the next one) ends.
        const NowNext nn = nowNextAt(entry.listings, now);
        const std::optional<GuideListing> &first = nn.now ? nn.now : nn.next;
        if (first)
            entry.expiresMs = std::clamp(first->endMs, now + kMinCacheMs, now + kMaxCacheMs);
        m_cache.insert(streamId, std::move(entry));
        trimCache();
        emit guideChanged(streamId);
        break;
    }
    }
    pump();
}

void ProgrammeGuide::pause(const QString &why)
{
    if (isPaused())
        return; // one line and one pause, however many answers say so
    log(QStringLiteral("⚠️ Guía de programación en pausa %1 s: %2").arg(kPauseMs / 1000).arg(clipForLog(why)));
    m_pauseTimer = m_scheduler.singleShot(kPauseMs, this, [this] {
        m_pauseTimer = 0;
        pump();
    });
}

// --- Cache ----------------------------------------------------------------------

NowNext ProgrammeGuide::nowNext(const QString &streamId) const
{
    const auto it = m_cache.constFind(streamId);
    if (it == m_cache.constEnd())
        return {};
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
        for (const qint64 t : {l.startMs, l.endMs}) {
            if (t > now && (next == 0 || t < next))
                next = t;
        }
    }
    return next;
}

void ProgrammeGuide::checkSession()
{
    if (!m_sessionKey)
        return;
    const QString session = m_sessionKey();
    if (session == m_session)
        return;
    m_session = session;
    // Another account (or none): nothing of the previous one is shown.
    abandonInFlight();
    const QList<QString> known = m_cache.keys();
    m_cache.clear();
    for (const QString &id : known)
        emit guideChanged(id);
}

void ProgrammeGuide::scheduleExpiry()
{
    // One timer, for the first cached answer of a demanded channel to
    // expire: it is then asked for again.
    qint64 first = 0;
    const qint64 now = m_wallClockMs();
    for (const QString &id : wanted()) {
        const auto it = m_cache.constFind(id);
        if (it == m_cache.constEnd() || it->expiresMs <= now || m_inFlight.contains(id))
            continue;
        if (first == 0 || it->expiresMs < first)
            first = it->expiresMs;
    }
    if (first == m_expiryAtMs && (first == 0 || m_scheduler.isActive(m_expiryTimer)))
        return;
    m_scheduler.cancel(m_expiryTimer);
    m_expiryTimer = 0;
    m_expiryAtMs = first;
    if (first == 0)
        return;
    m_expiryTimer = m_scheduler.singleShot(int(std::min<qint64>(first - now, kMaxCacheMs)), this, [this] {
        m_expiryTimer = 0;
        m_expiryAtMs = 0;
        pump();
    });
}

void ProgrammeGuide::trimCache()
{
    if (m_cache.size() <= kMaxCachedChannels)
        return;
    const qint64 now = m_wallClockMs();
    const QStringList keep = wanted();
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->expiresMs <= now && !keep.contains(it.key()))
            it = m_cache.erase(it);
        else
            ++it;
    }
    if (m_cache.size() <= kMaxCachedChannels)
        return;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (!keep.contains(it.key()))
            it = m_cache.erase(it);
        else
            ++it;
    }
}

} // namespace orvo
