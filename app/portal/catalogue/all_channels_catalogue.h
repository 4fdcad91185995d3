#pragma once
// Every channel of the signed-in account's portal, for the search in every
// category, channel numbers and favourites: one get_live_streams without a
// category (and the categories, for their names), fetched and indexed on
// first use, then kept for the session. "Actualizar" and logout drop it
// (clear()); a list fetched for another session (a logout and a new login,
// even to the same account) is never handed out.
#include "portal/catalogue/all_channels.h"
#include "portal/catalogue/live_repository.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvo {

class PreferencesStore;
class Scheduler;

class AllChannelsCatalogue : public QObject
{
    Q_OBJECT
public:
    using Snapshot = std::shared_ptr<const AllChannels>;

    // A fetch that gave no channel (a failure, or a portal without any) is
    // kept this long, so that it is asked for again a moment later rather
    // than on every keystroke.
    static constexpr int kRetryAfterMs = 15000;

    AllChannelsCatalogue(LiveRepository &repository, PreferencesStore &prefs, Scheduler &scheduler,
                         QObject *parent = nullptr);
    ~AllChannelsCatalogue() override;

    // Every channel: `done` gets the kept list at once (on the next turn),
    // or the list fetched for it; callers during one fetch share it. The
    // value is never null: an empty list when the portal gave nothing
    // usable, with the error set for an answer the catalogue refuses (a
    // malformed logo). Dropped when `context` is gone first.
    void load(QObject *context, std::function<void(LoadResult<Snapshot>)> done);
    // The list kept for this session; null before a load has ended.
    Snapshot current() const;
    bool isLoading() const { return m_loading; }
    // Forgets the list ("Actualizar", logout). A fetch on its way is
    // dropped, and made again for the callers waiting for it.
    void clear();

    // The channel numbered `number` (see AllChannels::channelNumbered): at
    // once when a channel of `inView` carries it as its "num", else once
    // every channel is known; none when no channel has it.
    void findChannelNumbered(int number, const LiveStreamList &inView, QObject *context,
                             std::function<void(std::optional<LiveStream>)> done);

signals:
    void loadingChanged();
    // current() changed: a new list is kept, or the kept one was dropped.
    void currentChanged();

private:
    struct Fetch;
    // Identifies the stored session: its address, user and password in its
    // protected form, which every login seals afresh.
    QString sessionIdentity() const;
    bool keeps(const QString &session) const;
    void start(const QString &session);
    void finish(quint64 generation, LoadResult<Snapshot> result);
    void release();

    LiveRepository &m_repository;
    PreferencesStore &m_prefs;
    Scheduler &m_scheduler;
    Snapshot m_snapshot;
    QString m_snapshotSession;
    qint64 m_keptUntilMs = -1; // -1: for the whole session
    bool m_loading = false;
    QString m_loadingSession;
    quint64 m_generation = 0;
    std::vector<std::function<void(LoadResult<Snapshot>)>> m_waiters; // guarded by their context
};

} // namespace orvo
