/*
 * Runs one loadPlaylist at a time and queues every caller of load in m_waiting. When the fetch
 * ends, its playlist replaces m_playlist, each queued caller gets the same PlaylistLoad, and
 * loaded() is emitted. getLiveCategories always goes through load. getLiveStreams does so only
 * when nothing is kept or a fetch is under way.
 */
#include "playlist/catalogue/playlist_repository.h"

#include "core/platform/guarded.h"
#include "core/platform/off_thread.h"

#include <utility>

namespace orvo {

PlaylistRepository::PlaylistRepository(HttpClient &http, PlaylistSource source, QObject *parent)
    : QObject(parent), m_http(http), m_source(std::move(source))
{
}

QStringList PlaylistRepository::guideAddresses() const
{
    // The account's own guide address, trimmed, wins over the addresses the playlist names.
    if (!m_source.guideAddress.trimmed().isEmpty())
        return {m_source.guideAddress.trimmed()};
    return m_playlist ? m_playlist->guideUrls : QStringList();
}

void PlaylistRepository::load(QObject *context, std::function<void(PlaylistLoad)> done)
{
    // A call made during a fetch joins it instead of starting another.
    m_waiting.emplace_back(context, std::move(done));
    if (!m_loading)
        start();
}

void PlaylistRepository::start()
{
    m_loading = true;
    loadPlaylist(m_http, m_source.address, this, [this](PlaylistLoad load) {
        m_loading = false;
        // The playlist read before may be the last holder of its channels:
        // a large one is freed on a worker, not on this thread.
        if (std::shared_ptr<const Playlist> old = std::exchange(m_playlist, load.playlist); old && old.use_count() == 1)
            (void)runInBackground([old = std::move(old)]() mutable { old.reset(); });
        std::vector<Guarded<PlaylistLoad>> waiting;
        // The queue is emptied before the callbacks run. A callback that calls load again
        // therefore starts a new fetch with a fresh queue.
        waiting.swap(m_waiting);
        for (const Guarded<PlaylistLoad> &w : waiting)
            w(load);
        emit loaded();
    });
}

void PlaylistRepository::getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done)
{
    load(context, [done = std::move(done)](PlaylistLoad load) {
        LoadResult<LiveCategoryList> result;
        if (load.playlist)
            result.value = load.playlist->categories;
        done(std::move(result));
    });
}

void PlaylistRepository::getLiveStreams(const QString &categoryId, QObject *context,
                                        std::function<void(LoadResult<LiveStreamList>)> done)
{
    const auto answer = [categoryId](const std::shared_ptr<const Playlist> &playlist) {
        LoadResult<LiveStreamList> result;
        if (playlist)
            result.value = playlist->channelsOf(categoryId);
        return result;
    };
    // Answers at once from the kept playlist only while no fetch runs; during a fetch it waits for
    // the newer result.
    if (m_playlist && !m_loading) {
        Guarded<LoadResult<LiveStreamList>>(context, std::move(done)).later(answer(m_playlist));
        return;
    }
    load(context, [answer, done = std::move(done)](PlaylistLoad load) { done(answer(load.playlist)); });
}

} // namespace orvo
