#pragma once
// The programme guide as the screens use it: what is on now and next on a
// channel, from a cache, asked for under the discipline every guide shares
// (GuideRequestQueue: demands, two at a time, the pause, stream opens first).
// A channel's answer is kept until its current programme ends (at most ten
// minutes; an empty answer ten minutes too).
#include "core/platform/scheduler.h"
#include "portal/guide/guide_listing.h"
#include "portal/guide/guide_request_queue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

namespace orvo {

class GuideRepository;
struct GuideFetch;

class ProgrammeGuide : public QObject, private GuideRequestQueue::Source
{
    Q_OBJECT
public:
    using Priority = GuideRequestQueue::Priority;

    static constexpr int kMaxInFlight = GuideRequestQueue::kMaxInFlight;
    static constexpr int kPauseMs = GuideRequestQueue::kPauseMs;
    static constexpr qint64 kMaxCacheMs = 10 * 60 * 1000;
    // A programme that ends in a moment is not asked about again at once:
    // a portal that keeps answering stale listings must not cause a loop.
    static constexpr qint64 kMinCacheMs = 30 * 1000;
    // A request that failed for another reason (server error, no answer in
    // JSON) is not repeated for this long.
    static constexpr qint64 kFailureCacheMs = 2 * 60 * 1000;
    static constexpr int kMaxHoldMs = GuideRequestQueue::kMaxHoldMs;
    // Channels kept in the cache beyond those demanded.
    static constexpr int kMaxCachedChannels = 2000;

    // `wallClockMs`: UTC milliseconds since the epoch (programme times);
    // `sessionKey`: who is logged in, so that another account's guide is
    // never shown. Requests go through `queue`, shared with the other
    // guides; the second form has a queue of its own on `scheduler`.
    ProgrammeGuide(GuideRepository &repository, GuideRequestQueue &queue, std::function<qint64()> wallClockMs,
                   std::function<QString()> sessionKey = {}, QObject *parent = nullptr);
    ProgrammeGuide(GuideRepository &repository, Scheduler &scheduler, std::function<qint64()> wallClockMs,
                   std::function<QString()> sessionKey = {}, QObject *parent = nullptr);
    ~ProgrammeGuide() override;

    // What `client` shows now, most important first; replaces its previous
    // demand. Channels nobody demands any more are not asked for.
    void setDemand(const void *client, Priority priority, const QStringList &streamIds);
    void clearDemand(const void *client);

    // A stream open is under way (`holder` says whose): guide requests wait.
    void holdForStreamOpen(const void *holder);
    void releaseStreamOpen(const void *holder);

    // What the cache knows of the channel at this moment; empty when
    // nothing is known yet or the portal has no guide for it.
    NowNext nowNext(const QString &streamId) const;
    // When what nowNext() says next changes (a programme ends or begins);
    // 0 when it never does.
    qint64 nextChangeMs(const QString &streamId) const;
    qint64 wallClockMs() const { return m_wallClockMs(); }
    Scheduler &scheduler() const { return m_scheduler; }
    GuideRequestQueue &requestQueue() const { return m_queue; }

    // For tests and diagnostics (of all guides together).
    int inFlightCount() const { return m_queue.inFlightCount(); }
    bool isPaused() const { return m_queue.isPaused(); }
    bool isHeld() const { return m_queue.isHeld(); }

signals:
    // New listings for the channel (or none) are in the cache.
    void guideChanged(const QString &streamId);

private:
    struct Entry {
        GuideListings listings;
        qint64 expiresMs = 0; // wall clock
    };
    // GuideRequestQueue::Source
    bool needsRequest(const QString &streamId) const override;
    qint64 freshForMs(const QString &streamId) const override;
    void startRequest(const QString &streamId, QObject *context,
                      std::function<void(GuideRequestQueue::RequestEnd)> finished) override;

    bool isFresh(const QString &streamId) const;
    GuideRequestQueue::RequestEnd onFetched(const QString &streamId, const GuideFetch &fetch);
    void checkSession();
    void trimCache();

    GuideRepository &m_repository;
    std::unique_ptr<GuideRequestQueue> m_ownQueue;
    GuideRequestQueue &m_queue;
    Scheduler &m_scheduler;
    std::function<qint64()> m_wallClockMs;
    std::function<QString()> m_sessionKey;
    QString m_session;

    QHash<QString, Entry> m_cache;
};

} // namespace orvo
