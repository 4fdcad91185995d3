#pragma once
// The programme guide as the screens use it: what is on now and next on a
// channel, from a cache, and the discipline of the requests behind it.
//
// Screens say what the user is looking at (demands); only demanded channels
// are ever asked for, in the order that matters (the playing channel, then
// the focused card, then what is in view), never more than two at a time.
// A channel's answer is kept until its current programme ends (at most ten
// minutes; an empty answer ten minutes too). A refusal (HTTP 429 or 458) or
// a time-out stops every guide request for a minute. Stream opens go first:
// while one is under way no guide request starts, and those in flight are
// abandoned.
#include "core/platform/scheduler.h"
#include "portal/guide/guide_listing.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <map>

namespace orvo {

class GuideRepository;
struct GuideFetch;

class ProgrammeGuide : public QObject
{
    Q_OBJECT
public:
    // Most urgent first.
    enum class Priority { Playing = 0, Focused = 1, Visible = 2 };

    static constexpr int kMaxInFlight = 2;
    static constexpr int kPauseMs = 60 * 1000;
    static constexpr qint64 kMaxCacheMs = 10 * 60 * 1000;
    // A programme that ends in a moment is not asked about again at once:
    // a portal that keeps answering stale listings must not cause a loop.
    static constexpr qint64 kMinCacheMs = 30 * 1000;
    // A request that failed for another reason (server error, no answer in
    // JSON) is not repeated for this long.
    static constexpr qint64 kFailureCacheMs = 2 * 60 * 1000;
    // A stream open that never settles does not keep the guide quiet longer.
    static constexpr int kMaxHoldMs = 15 * 1000;
    // Channels kept in the cache beyond those demanded.
    static constexpr int kMaxCachedChannels = 2000;

    // `wallClockMs`: UTC milliseconds since the epoch (programme times);
    // `sessionKey`: who is logged in, so that another account's guide is
    // never shown. Timers run on `scheduler`.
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

    // For tests and diagnostics.
    int inFlightCount() const { return int(m_inFlight.size()); }
    bool isPaused() const { return m_pauseTimer != 0; }
    bool isHeld() const { return !m_holds.isEmpty(); }

signals:
    // New listings for the channel (or none) are in the cache.
    void guideChanged(const QString &streamId);

private:
    struct Entry {
        GuideListings listings;
        qint64 expiresMs = 0; // wall clock
    };
    struct Demand {
        Priority priority;
        quint64 order; // when the client first demanded: earlier goes first
        QStringList streamIds;
    };

    void pump();
    QStringList wanted() const;
    bool isFresh(const QString &streamId) const;
    void startRequest(const QString &streamId);
    void onFetched(const QString &streamId, const GuideFetch &fetch);
    void pause(const QString &why);
    void abandonInFlight();
    void checkSession();
    void scheduleExpiry();
    void trimCache();

    GuideRepository &m_repository;
    Scheduler &m_scheduler;
    std::function<qint64()> m_wallClockMs;
    std::function<QString()> m_sessionKey;
    QString m_session;

    QHash<QString, Entry> m_cache;
    QHash<QString, QObject *> m_inFlight; // the request's context, by channel
    std::map<const void *, Demand> m_demands;
    quint64 m_nextOrder = 0;
    QSet<const void *> m_holds;

    Scheduler::TimerId m_pauseTimer = 0;
    Scheduler::TimerId m_holdTimer = 0;
    Scheduler::TimerId m_expiryTimer = 0;
    qint64 m_expiryAtMs = 0;
    bool m_pumping = false;
};

} // namespace orvo
