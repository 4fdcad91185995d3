#pragma once
// The discipline of every guide request to the portal, whatever guide asks
// (now and next, a channel's full listing): screens say what the user is
// looking at (demands), and only demanded channels are ever asked for, in
// the order that matters (the playing channel, then the focused one, then
// what is in view), never more than two at a time for all guides together.
// A refusal (HTTP 429 or 458) or a time-out stops every guide request for a
// minute, with one log line. Stream opens go first: while one is under way
// no guide request starts, and those in flight are abandoned. A demanded
// channel is asked for again as soon as what its guide knows goes stale.
#include "core/platform/scheduler.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <map>

namespace orvo {

class GuideRequestQueue : public QObject
{
    Q_OBJECT
public:
    // Most urgent first.
    enum class Priority { Playing = 0, Focused = 1, Visible = 2 };

    static constexpr int kMaxInFlight = 2;
    static constexpr int kPauseMs = 60 * 1000;
    // A stream open that never settles does not keep the guide quiet longer.
    static constexpr int kMaxHoldMs = 15 * 1000;
    // The renewal timer is set at most this far ahead (and then set again).
    static constexpr qint64 kMaxRenewalDelayMs = 6LL * 3600 * 1000;

    // How a request ended, as far as the discipline cares.
    struct RequestEnd {
        enum class Kind { Answered, Refused, TimedOut };
        Kind kind = Kind::Answered;
        QString why; // for the pause's log line: "HTTP 429", "sin respuesta en 10 s"
    };

    // One kind of guide request; it keeps its own answers.
    class Source
    {
    public:
        virtual ~Source() = default;
        // True while the channel must be asked for (nothing fresh is known).
        virtual bool needsRequest(const QString &streamId) const = 0;
        // For how many more milliseconds what is known of the channel stays
        // fresh; 0 or less when nothing fresh is known.
        virtual qint64 freshForMs(const QString &streamId) const = 0;
        // Asks the portal. `finished` runs once, unless `context` is
        // destroyed first: that is how the queue abandons a request.
        virtual void startRequest(const QString &streamId, QObject *context,
                                  std::function<void(RequestEnd)> finished) = 0;
    };

    explicit GuideRequestQueue(Scheduler &scheduler, QObject *parent = nullptr);
    ~GuideRequestQueue() override;

    // What `client` shows now through `source`, most important first;
    // replaces its previous demand for that source. Channels nobody demands
    // any more are not asked for.
    void setDemand(const void *client, Source *source, Priority priority, const QStringList &streamIds);
    void clearDemand(const void *client, Source *source);
    // Forgets everything of `source` (it is going away, or the account
    // changed): its demands go and its requests in flight are abandoned.
    void forget(Source *source);
    void abandon(Source *source);

    // A stream open is under way (`holder` says whose): guide requests wait.
    void holdForStreamOpen(const void *holder);
    void releaseStreamOpen(const void *holder);

    // Starts what may start now, and sets the timer for the first answer
    // to go stale; sources call it when their answers change.
    void pump();

    // The channels `source` is asked for, most urgent first, each once.
    QStringList wanted(const Source *source) const;
    bool isInFlight(const Source *source, const QString &streamId) const;
    int inFlightCount() const { return int(m_inFlight.size()); }
    bool isPaused() const { return m_pauseTimer != 0; }
    bool isHeld() const { return !m_holds.isEmpty(); }
    Scheduler &scheduler() const { return m_scheduler; }

private:
    struct Demand {
        Priority priority;
        quint64 order; // when the client first demanded: earlier goes first
        QStringList streamIds;
    };
    using DemandKey = std::pair<const void *, Source *>;
    using RequestKey = std::pair<Source *, QString>;

    std::vector<RequestKey> ordered() const;
    void startRequest(Source *source, const QString &streamId);
    void finished(const RequestKey &key, QObject *context, const RequestEnd &end);
    void pause(const QString &why);
    void abandonWhere(const std::function<bool(Source *)> &which);
    void scheduleRenewal();

    Scheduler &m_scheduler;
    std::map<DemandKey, Demand> m_demands;
    quint64 m_nextOrder = 0;
    std::map<RequestKey, QObject *> m_inFlight; // the request's context
    QSet<const void *> m_holds;
    Scheduler::TimerId m_pauseTimer = 0;
    Scheduler::TimerId m_holdTimer = 0;
    Scheduler::TimerId m_renewalTimer = 0;
    qint64 m_renewalDueMs = 0; // on the scheduler's clock; 0: none
    bool m_pumping = false;
    bool m_pumpAgain = false;
};

} // namespace orvo
