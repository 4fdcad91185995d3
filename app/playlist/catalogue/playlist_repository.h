#pragma once
// The live catalogue of a playlist account, behind the same interface as a
// portal's: categories are the playlist's groups, channels its entries (with
// their own addresses, headers and catch-up rules). The playlist is fetched
// and decoded by getLiveCategories() (so the home screen's refresh fetches it
// anew) and kept: getLiveStreams() answers from it, fetching it first only
// when none is kept. Calls that arrive while it is being fetched wait for
// that fetch. Failures give empty lists, as a portal's do.
#include "core/platform/guarded.h"
#include "playlist/catalogue/playlist_load.h"
#include "portal/catalogue/live_repository.h"

#include <QObject>
#include <QStringList>
#include <vector>

namespace orvo {

class HttpClient;

struct PlaylistSource {
    QString address;      // a web address, a file: URL or a local path
    QString guideAddress; // the account's own guide; empty: the playlist's
};

class PlaylistRepository final : public QObject, public LiveRepository
{
    Q_OBJECT
public:
    PlaylistRepository(HttpClient &http, PlaylistSource source, QObject *parent = nullptr);

    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override;
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override;

    // Fetches the playlist anew (or joins the fetch under way) and says how
    // it went: for the screen that adds an account.
    void load(QObject *context, std::function<void(PlaylistLoad)> done);

    const PlaylistSource &source() const { return m_source; }
    // The playlist kept, or null before the first load (or after a failed one).
    std::shared_ptr<const Playlist> playlist() const { return m_playlist; }
    // The guide's addresses: the account's, else the playlist's own.
    QStringList guideAddresses() const;

signals:
    // A load ended; playlist() holds its playlist (null when it failed).
    void loaded();

private:
    void start();

    HttpClient &m_http;
    PlaylistSource m_source;
    std::shared_ptr<const Playlist> m_playlist;
    bool m_loading = false;
    std::vector<Guarded<PlaylistLoad>> m_waiting;
};

} // namespace orvo
