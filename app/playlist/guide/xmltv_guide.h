#pragma once
// The XMLTV guide of a playlist account: each guide file is fetched into the
// cache folder (readable by the user alone) and read on a worker for the
// playlist's channels within the guide screen's window (two days back, one
// ahead). A cached file younger than kRefreshMs is read again instead of
// fetched; every kRefreshMs, and on refresh(), the files are fetched anew.
// A fetch that fails leaves the cached file in use. With several guide
// addresses, the first that has a channel's programmes gives them.
#include "core/platform/scheduler.h"
#include "playlist/guide/xmltv_reader.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>

namespace orvo {

class HttpClient;
class PlaylistRepository;
struct Playlist;

class XmltvGuide : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kRefreshMs = 12LL * 3600 * 1000;
    static constexpr qint64 kWindowBackMs = 2LL * 24 * 3600 * 1000;
    static constexpr qint64 kWindowAheadMs = 1LL * 24 * 3600 * 1000;
    // A whole portal's guide can be hundreds of megabytes.
    static constexpr qint64 kMaxDownloadBytes = 512LL * 1024 * 1024;
    static constexpr int kDownloadDeadlineMs = 10 * 60 * 1000;

    enum class State { Empty, Loading, Ready };

    // `wallClockMs`: UTC milliseconds since the epoch (the window, the age of
    // cached files); `cacheFolder`: where fetched guides are kept.
    XmltvGuide(HttpClient &http, Scheduler &scheduler, std::function<qint64()> wallClockMs, QString cacheFolder,
               QObject *parent = nullptr);
    ~XmltvGuide() override;

    // The default cache folder: "guides" in the user's cache folder.
    static QString defaultCacheFolder();

    // What to read: the guide addresses (web addresses or files) and the
    // channels whose programmes are kept. Starts a read.
    void setSource(const QStringList &addresses, const QList<GuideChannelKey> &channels);
    // The same for a playlist's channels; their keys are made on the worker
    // (a playlist may have 200,000 of them).
    void setSource(const QStringList &addresses, std::shared_ptr<const Playlist> playlist);
    // Reads the guide of each playlist `repository` loads: its guide
    // addresses, for its channels. A failed load leaves the guide as it is.
    void followPlaylist(PlaylistRepository &repository);
    // Fetches every guide anew ("Actualizar").
    void refresh();

    State state() const { return m_state; }
    // The channel's programmes within the window, sorted by start.
    GuideListings listings(const QString &streamId) const { return m_listings.value(streamId); }
    qsizetype channelsWithListings() const { return m_listings.size(); }
    // The cache file of a web guide address (its name does not show the
    // address, which may hold credentials).
    QString cacheFileOf(const QString &address) const;

signals:
    // A read ended; the listings may have changed.
    void updated();

private:
    // One round: every address fetched (or taken from the cache), then all
    // of them read.
    struct Round {
        quint64 generation = 0;
        bool fetchAnew = false;
        QList<QPair<QString, QString>> files; // address, file
        qint64 oldestMs = 0;                  // when the oldest file was fetched
    };

    void useSource(const QStringList &addresses, std::function<QList<GuideChannelKey>()> channels);
    void start(bool fetchAnew);
    void fetchNext(Round round, int index);
    void readFiles(Round round);
    void scheduleRefresh(qint64 delayMs);

    HttpClient &m_http;
    Scheduler &m_scheduler;
    std::function<qint64()> m_wallClockMs;
    QString m_cacheFolder;
    QStringList m_addresses;
    std::function<QList<GuideChannelKey>()> m_channels; // called on the worker
    QHash<QString, GuideListings> m_listings;
    State m_state = State::Empty;
    quint64 m_generation = 0;
    Scheduler::TimerId m_refreshTimer = 0;
    QObject *m_requests = nullptr; // the context of the fetches under way
};

} // namespace orvo
