/*
 * Keeps one shared, read-only list of every portal channel for the session currently stored. It
 * fetches categories and channels together and builds the indexed list off the main thread. load()
 * either answers from the kept snapshot or queues the caller, starting a fetch unless one is
 * already running for that session; finish() stores the snapshot and answers every queued caller.
 * A generation counter, raised by start() and clear(), makes the answers of any older fetch drop
 * silently. An empty list is kept only for kRetryAfterMs, while a non-empty one lasts until the
 * session changes or clear() is called.
 */
#include "portal/catalogue/all_channels_catalogue.h"

#include "core/platform/guarded.h"
#include "core/platform/off_thread.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "portal/session/stored_session.h"


namespace orvo {

// The two answers of one fetch, as they come in.
struct AllChannelsCatalogue::Fetch {
    LoadResult<LiveCategoryList> categories;
    LoadResult<LiveStreamList> channels;
    // Counts the two answers still due; whichever arrives second builds the snapshot.
    int pending = 2;
};

AllChannelsCatalogue::AllChannelsCatalogue(LiveRepository &repository, PreferencesStore &prefs, Scheduler &scheduler,
                                           QObject *parent)
    : QObject(parent), m_repository(repository), m_prefs(prefs), m_scheduler(scheduler)
{
}

AllChannelsCatalogue::~AllChannelsCatalogue() { release(); }

QString AllChannelsCatalogue::sessionIdentity() const
{
    // The session is identified by server, user name and password joined by newlines, so a change
    // in any of them makes the kept list stale.
    try {
        return stored_session::baseUrl(m_prefs) + QLatin1Char('\n') + stored_session::username(m_prefs)
            + QLatin1Char('\n') + stored_session::storedPassword(m_prefs);
    } catch (const PreferencesTypeError &) {
        return {}; // no usable session: nothing kept is handed out
    }
}

bool AllChannelsCatalogue::keeps(const QString &session) const
{
    // An m_keptUntilMs below zero means the list is kept without a time limit.
    return m_snapshot && m_snapshotSession == session
        && (m_keptUntilMs < 0 || m_scheduler.nowMs() < m_keptUntilMs);
}

AllChannelsCatalogue::Snapshot AllChannelsCatalogue::current() const
{
    return keeps(sessionIdentity()) ? m_snapshot : nullptr;
}

void AllChannelsCatalogue::load(QObject *context, std::function<void(LoadResult<Snapshot>)> done)
{
    const QString session = sessionIdentity();
    if (keeps(session)) {
        Guarded<LoadResult<Snapshot>>(context, std::move(done)).later(LoadResult<Snapshot>{m_snapshot, {}});
        return;
    }
    m_waiters.push_back(Guarded<LoadResult<Snapshot>>(context, std::move(done)));
    // A second load for the session already loading only waits. A load for another session starts
    // over, and the older fetch's answers are then dropped by their generation.
    if (!m_loading || m_loadingSession != session)
        start(session);
}

void AllChannelsCatalogue::start(const QString &session)
{
    const quint64 generation = ++m_generation;
    // loadingChanged is emitted only when loading begins, not when one fetch replaces another.
    const bool wasLoading = std::exchange(m_loading, true);
    m_loadingSession = session;
    // A list of another session is released at once, and listeners hear that it is gone before the
    // new one is ready.
    if (m_snapshot && m_snapshotSession != session) {
        release();
        emit currentChanged();
    }
    if (!wasLoading)
        emit loadingChanged();
    auto fetch = std::make_shared<Fetch>();
    auto arrived = [this, generation, fetch] {
        // Returns until both answers are in, and drops them when a later start() or clear() has
        // raised the generation.
        if (--fetch->pending > 0 || generation != m_generation)
            return;
        LoadResult<LiveStreamList> channels = std::move(fetch->channels);
        LiveCategoryList categories = std::move(fetch->categories.value);
        // Only the channel answer's error is passed on; the categories serve only for names.
        const LoadError errorKind = channels.errorKind;
        const QString error = channels.error;
        // The indexes of the largest lists take tens of milliseconds.
        runOffThread<Snapshot>(
            this,
            [channels = std::move(channels.value), categories = std::move(categories)]() mutable {
                return std::make_shared<const AllChannels>(std::move(channels), categories);
            },
            [this, generation, errorKind, error](Snapshot snapshot) {
                finish(generation, LoadResult<Snapshot>(std::move(snapshot), errorKind, error));
            });
    };
    // Bound to this object: answers for a catalogue that is gone are dropped.
    m_repository.getLiveCategories(this, [fetch, arrived](LoadResult<LiveCategoryList> r) {
        fetch->categories = std::move(r);
        arrived();
    });
    m_repository.getLiveStreams(QString(), this, [fetch, arrived](LoadResult<LiveStreamList> r) {
        fetch->channels = std::move(r);
        arrived();
    });
}

void AllChannelsCatalogue::finish(quint64 generation, LoadResult<Snapshot> result)
{
    if (generation != m_generation)
        return; // cleared, or asked for another session, meanwhile
    m_loading = false;
    release();
    m_snapshot = result.value;
    m_snapshotSession = m_loadingSession;
    // An empty list is kept only until kRetryAfterMs from now, so a later load() fetches again; -1
    // keeps a non-empty list with no time limit.
    m_keptUntilMs = m_snapshot->isEmpty() ? m_scheduler.nowMs() + kRetryAfterMs : -1;
    // The waiters are taken out before the signals and callbacks run, so a load() made from one of
    // them is not answered from this loop.
    std::vector<std::function<void(LoadResult<Snapshot>)>> waiters = std::exchange(m_waiters, {});
    emit loadingChanged();
    emit currentChanged();
    for (const auto &done : waiters)
        done(result);
}

void AllChannelsCatalogue::clear()
{
    // Raising the generation discards whatever a running fetch would still deliver.
    ++m_generation;
    const bool hadList = m_snapshot != nullptr;
    release();
    // Settled before anyone hears of it: a listener may ask for the list.
    if (!m_waiters.empty())
        start(sessionIdentity());
    else if (std::exchange(m_loading, false))
        emit loadingChanged();
    if (hadList)
        emit currentChanged();
}

void AllChannelsCatalogue::release()
{
    // Hundreds of thousands of channels take a while to free: the worker
    // lets go of them unless a search still holds the list.
    if (m_snapshot && m_snapshot->size() >= 5000)
        (void)runInBackground([snapshot = std::move(m_snapshot)]() mutable { snapshot.reset(); });
    // Lists under 5000 channels are freed here, on the calling thread.
    m_snapshot.reset();
    m_snapshotSession.clear();
    m_keptUntilMs = -1;
}

void AllChannelsCatalogue::findChannelNumbered(int number, const LiveStreamList &inView, QObject *context,
                                               std::function<void(std::optional<LiveStream>)> done)
{
    // A channel of the list on screen with that "num" answers without loading the whole list.
    for (const LiveStream &s : inView) {
        if (s.num == number) {
            Guarded<std::optional<LiveStream>>(context, std::move(done)).later(std::optional<LiveStream>(s));
            return;
        }
    }
    load(context, [number, inView, done = std::move(done)](LoadResult<Snapshot> r) {
        // channelNumbered looks through inView again, now also by the numbers that positions give,
        // and then through every channel.
        done(r.value->channelNumbered(number, inView));
    });
}

} // namespace orvo
