/*
 * Keeps each channel's guide entry in memory, keyed by stream id, and serves the guide grid from
 * it. setDemand first resets everything if the logged-in account changed, starts disk reads for
 * channels with nothing fresh, then hands the demand to the shared request queue. The queue calls
 * back needsRequest, freshForMs and startRequest to decide what goes to the network. Answers pass
 * through onFetched, which stores them, writes non-empty ones to disk on a worker, and counts
 * empty full listings to decide whether to switch to the short guide. Every stored or dropped
 * entry is announced through listingsChanged.
 */
#include "portal/guide/full_guide.h"

#include "core/platform/log.h"
#include "core/platform/off_thread.h"
#include "portal/guide/full_guide_cache.h"
#include "portal/guide/full_guide_repository.h"

#include <QDateTime>
#include <algorithm>
#include <memory>

namespace orvo {

FullGuide::FullGuide(FullGuideRepository &repository, GuideRequestQueue &queue, std::unique_ptr<FullGuideCache> disk,
                     std::function<QTimeZone()> portalZone, std::function<qint64()> wallClockMs,
                     std::function<QString()> sessionKey, QObject *parent)
    : QObject(parent), m_repository(repository), m_queue(queue), m_disk(std::move(disk)), m_portalZone(std::move(portalZone)),
      m_wallClockMs(std::move(wallClockMs)), m_sessionKey(std::move(sessionKey))
{
}

FullGuide::~FullGuide()
{
    // Requests still running are abandoned with their contexts.
    m_queue.forget(this);
}

qint64 FullGuide::validUntilMs(qint64 fetchedMs, const QTimeZone &portalZone)
{
    // Example: fetched at 20:00 portal time, the next midnight is 4 h away and wins; fetched at
    // 10:00, the 6 h cap gives 16:00.
    const QDateTime fetched = QDateTime::fromMSecsSinceEpoch(fetchedMs, portalZone);
    const QDateTime midnight(fetched.date().addDays(1), QTime(0, 0), portalZone);
    // An invalid midnight, such as one that a clock change skips in that zone, falls back to the 6
    // h cap alone.
    const qint64 dayEnds = midnight.isValid() ? midnight.toMSecsSinceEpoch() : fetchedMs + kMaxValidityMs;
    return std::min(fetchedMs + kMaxValidityMs, dayEnds);
}

// --- Demands ------------------------------------------------------------------

void FullGuide::setDemand(const void *client, Priority priority, const QStringList &streamIds)
{
    // The session is checked first so the disk reads and the queue below work for the account now
    // logged in.
    checkSession();
    // Disk reads start before the queue gets the demand: a channel being read is pending,
    // needsRequest is false for it, and the network is not asked for what the disk may already
    // hold.
    loadFromDisk(streamIds);
    m_queue.setDemand(client, this, priority, streamIds);
}

void FullGuide::clearDemand(const void *client) { m_queue.clearDemand(client, this); }

// --- What is known ------------------------------------------------------------

GuideListings FullGuide::listings(const QString &streamId, qint64 fromMs, qint64 toMs) const
{
    const auto it = m_entries.constFind(streamId);
    if (it == m_entries.constEnd() || toMs <= fromMs)
        return {};
    const GuideListings &all = it->listings;
    // Sorted and disjoint: the ends are sorted too.
    auto first = std::upper_bound(all.cbegin(), all.cend(), fromMs,
                                  [](qint64 t, const GuideListing &l) { return t < l.endMs; });
    GuideListings out;
    for (auto l = first; l != all.cend() && l->startMs < toMs; ++l)
        out.append(*l);
    return out;
}

FullGuide::Availability FullGuide::availability(const QString &streamId) const
{
    if (m_diskPending.contains(streamId) || m_queue.isInFlight(this, streamId))
        return m_entries.contains(streamId) ? m_entries.value(streamId).availability : Availability::Loading;
    const auto it = m_entries.constFind(streamId);
    return it == m_entries.constEnd() ? Availability::NotAsked : it->availability;
}

bool FullGuide::isFresh(const QString &streamId) const
{
    const auto it = m_entries.constFind(streamId);
    const qint64 now = m_wallClockMs();
    // An entry fetched after "now", as when the clock went back, counts as not fresh.
    return it != m_entries.constEnd() && it->fetchedMs <= now && now < it->expiresMs;
}

// --- Disk -----------------------------------------------------------------------

void FullGuide::loadFromDisk(const QStringList &streamIds)
{
    if (!m_disk || m_session.isEmpty())
        return;
    QStringList toRead;
    for (const QString &id : streamIds) {
        // Each channel is read from disk at most once per session, so a channel with no file is
        // not read again on every scroll.
        if (id.isEmpty() || isFresh(id) || m_diskTried.contains(id) || m_queue.isInFlight(this, id))
            continue;
        m_diskTried.insert(id);
        m_diskPending.insert(id);
        toRead.append(id);
    }
    if (toRead.isEmpty())
        return;
    std::shared_ptr<const FullGuideCache> disk = m_disk;
    const QString session = m_session;
    // Stale files are removed on the first read of the object's life only; a change of session
    // does not reset this.
    const bool removeStale = !std::exchange(m_staleRemoved, true);
    const qint64 now = m_wallClockMs();
    using Found = QList<std::pair<QString, FullGuideCache::Stored>>;
    runOffThread<std::shared_ptr<Found>>(
        this,
        [disk, session, toRead, removeStale, now] {
            if (removeStale)
                disk->removeStale(now);
            auto found = std::make_shared<Found>();
            for (const QString &id : toRead) {
                if (std::optional<FullGuideCache::Stored> stored = disk->read(session, id))
                    found->append({id, std::move(*stored)});
            }
            return found;
        },
        [this, session, toRead](std::shared_ptr<Found> found) {
            for (const QString &id : toRead)
                m_diskPending.remove(id);
            // Pending marks are cleared before this check, so they never outlive a discarded read.
            if (session != m_session)
                return; // another account meanwhile
            const QTimeZone zone = m_portalZone();
            const qint64 now = m_wallClockMs();
            for (auto &[id, stored] : *found) {
                Entry entry{Availability::Loaded, std::move(stored.listings), stored.fetchedMs,
                            validUntilMs(stored.fetchedMs, zone)};
                // Example: a file fetched yesterday at 22:00 expired at this midnight and is
                // skipped, and so is any channel that got a network answer while the file was
                // being read.
                if (entry.fetchedMs > now || now >= entry.expiresMs || isFresh(id))
                    continue; // out of date, or a newer answer came meanwhile
                store(id, std::move(entry));
            }
            for (const QString &id : toRead) {
                if (!m_entries.contains(id))
                    emit listingsChanged(id); // no longer loading
            }
            // While they were pending the queue could not ask for these channels; those still
            // without a fresh entry may now be requested.
            m_queue.pump();
        });
}

// --- Requests -------------------------------------------------------------------

bool FullGuide::needsRequest(const QString &streamId) const
{
    return !m_diskPending.contains(streamId) && !isFresh(streamId);
}

qint64 FullGuide::freshForMs(const QString &streamId) const
{
    if (!isFresh(streamId))
        return 0;
    return m_entries.value(streamId).expiresMs - m_wallClockMs();
}

void FullGuide::startRequest(const QString &streamId, QObject *context,
                             std::function<void(GuideRequestQueue::RequestEnd)> finished)
{
    // The verdict is taken when the request starts, so its answer is judged by the way it was
    // asked even if the verdict changes meanwhile.
    const bool viaShortGuide = usesShortGuide();
    const auto action = viaShortGuide ? FullGuideRepository::Action::ShortGuide : FullGuideRepository::Action::FullListing;
    if (!m_entries.contains(streamId))
        emit listingsChanged(streamId); // now loading
    m_repository.getListings(streamId, action, context,
                             [this, streamId, viaShortGuide, finished = std::move(finished)](GuideFetch fetch) {
                                 const GuideRequestQueue::RequestEnd end = onFetched(streamId, viaShortGuide, fetch);
                                 finished(end);
                                 // Refused and TimedOut store nothing, so a channel without an
                                 // entry would otherwise keep reading as Loading.
                                 if (end.kind != GuideRequestQueue::RequestEnd::Kind::Answered
                                     && !m_entries.contains(streamId))
                                     emit listingsChanged(streamId); // no longer loading; asked again after the pause
                             });
}

GuideRequestQueue::RequestEnd FullGuide::onFetched(const QString &streamId, bool viaShortGuide, const GuideFetch &fetch)
{
    using End = GuideRequestQueue::RequestEnd;
    const qint64 now = m_wallClockMs();
    // Refused and TimedOut only report to the queue, which decides when to ask again. Failed and
    // Listings store an entry and return the default end.
    switch (fetch.outcome) {
    case GuideFetch::Outcome::Refused:
        return End{End::Kind::Refused, QStringLiteral("HTTP %1").arg(fetch.status)};
    case GuideFetch::Outcome::TimedOut:
        return End{End::Kind::TimedOut,
                   QStringLiteral("sin respuesta en %1 s").arg(FullGuideRepositoryImpl::kTimeoutMs / 1000)};
    case GuideFetch::Outcome::Failed:
        // A failure is fresh for two minutes, so needsRequest is false and the channel is not
        // asked again before then.
        store(streamId, Entry{Availability::Failed, {}, now, now + kFailureRetryMs});
        // A failed full listing counts toward the fallback like an empty one.
        if (!viaShortGuide)
            noteFullListingAnswer(streamId, true);
        break;
    case GuideFetch::Outcome::Listings: {
        Entry entry{Availability::Loaded, fetch.listings, now, validUntilMs(now, m_portalZone())};
        const bool empty = entry.listings.isEmpty();
        // Nothing is written without a session, since the file lives in that session's folder; the
        // write's result is ignored.
        if (!empty && m_disk && !m_session.isEmpty()) {
            // Kept for the next run; an empty answer is asked again then.
            std::shared_ptr<const FullGuideCache> disk = m_disk;
            runOffThread<bool>(
                this,
                [disk, session = m_session, streamId, stored = FullGuideCache::Stored{entry.listings, now}] {
                    return disk->write(session, streamId, stored);
                },
                [](bool) {});
        }
        store(streamId, std::move(entry));
        if (!viaShortGuide)
            noteFullListingAnswer(streamId, empty);
        break;
    }
    }
    return End{};
}

void FullGuide::noteFullListingAnswer(const QString &streamId, bool empty)
{
    // Once decided, the verdict stays until checkSession resets it for another account.
    if (m_verdict != Verdict::Unknown)
        return;
    if (!empty) {
        m_verdict = Verdict::Present;
        m_emptyChannels.clear();
        return;
    }
    // A set, so the same channel answering empty twice counts once. Example: A, A, B leaves two; C
    // then makes three and switches to the short guide.
    m_emptyChannels.insert(streamId);
    if (m_emptyChannels.size() < kEmptyChannelsForFallback)
        return;
    m_verdict = Verdict::Missing;
    log(QStringLiteral("⚠️ El portal no da la guía completa: se usa la guía breve"));
    // Those channels are asked for again, the other way.
    for (const QString &id : std::exchange(m_emptyChannels, {})) {
        // Removing the entry makes the channel not fresh, so the queue asks for it again, now
        // through the short guide.
        m_entries.remove(id);
        emit listingsChanged(id);
    }
}

void FullGuide::store(const QString &streamId, Entry entry)
{
    m_entries.insert(streamId, std::move(entry));
    trimMemory();
    emit listingsChanged(streamId);
}

// --- Session, memory ------------------------------------------------------

void FullGuide::checkSession()
{
    // Without a session function the session is empty, which also turns disk reads and writes off.
    const QString session = m_sessionKey ? m_sessionKey() : QString();
    if (session == m_session)
        return;
    m_session = session;
    // Another account (or none): nothing of the previous one is shown.
    m_queue.abandon(this);
    m_verdict = Verdict::Unknown;
    m_emptyChannels.clear();
    m_diskTried.clear();
    m_diskPending.clear();
    // Every channel that had an entry is signalled so views drop the previous account's listings.
    const QList<QString> known = m_entries.keys();
    m_entries.clear();
    for (const QString &id : known)
        emit listingsChanged(id);
}

void FullGuide::trimMemory()
{
    // Only entries beyond the limit are dropped, in hash order, and never the ones the queue still
    // wants, so the map can stay above the limit.
    if (m_entries.size() <= kMaxChannelsInMemory)
        return;
    const QStringList wanted = m_queue.wanted(this);
    const QSet<QString> keep(wanted.cbegin(), wanted.cend());
    // Dropped ones come back from disk when they are shown again.
    for (auto it = m_entries.begin(); it != m_entries.end() && m_entries.size() > kMaxChannelsInMemory;) {
        if (!keep.contains(it.key())) {
            // Forgetting the disk attempt lets loadFromDisk read the channel again.
            m_diskTried.remove(it.key());
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace orvo
