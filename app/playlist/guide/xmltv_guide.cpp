/*
 * Each setSource or refresh starts a round under a new generation. fetchNext walks the addresses
 * one at a time: a local file is taken as it is, a fresh cached file is reused, and anything else
 * is downloaded into a ".part" file that then replaces the cache file. readFiles parses every file
 * on a worker, publishes the listings and schedules the next refresh from the age of the oldest
 * file. Results that belong to an older generation are dropped.
 */
#include "playlist/guide/xmltv_guide.h"

#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/off_thread.h"
#include "playlist/catalogue/playlist_load.h"
#include "playlist/catalogue/playlist_repository.h"
#include "portal/provider_api.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cstdio>

namespace orvo {
namespace {

// A refresh never comes sooner than this after a read.
constexpr qint64 kMinRefreshDelayMs = 60 * 1000;

// Replaces `target` by `source` at once (a reader never sees half a file).
bool replaceFile(const QString &source, const QString &target)
{
    // On POSIX systems std::rename replaces an existing target in one step. Where it fails, the
    // target is removed and QFile::rename is tried, leaving a short moment with no file.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(target);
    return QFile::rename(source, target);
}

} // namespace

XmltvGuide::XmltvGuide(HttpClient &http, Scheduler &scheduler, std::function<qint64()> wallClockMs,
                       QString cacheFolder, QObject *parent)
    : QObject(parent), m_http(http), m_scheduler(scheduler), m_wallClockMs(std::move(wallClockMs)),
      m_cacheFolder(std::move(cacheFolder))
{
}

XmltvGuide::~XmltvGuide()
{
    // The pending refresh captures this, so it is cancelled before the object goes away.
    if (m_refreshTimer)
        m_scheduler.cancel(m_refreshTimer);
}

QString XmltvGuide::defaultCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/guides");
}

QString XmltvGuide::cacheFileOf(const QString &address) const
{
    // The name is the first 32 hex digits of the SHA-256 of the trimmed address, so the same
    // address always maps to the same file.
    const QByteArray hash = QCryptographicHash::hash(address.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex();
    return m_cacheFolder + QLatin1Char('/') + QString::fromLatin1(hash.left(32)) + QStringLiteral(".xmltv");
}

void XmltvGuide::setSource(const QStringList &addresses, const QList<GuideChannelKey> &channels)
{
    useSource(addresses, [channels] { return channels; });
}

void XmltvGuide::setSource(const QStringList &addresses, std::shared_ptr<const Playlist> playlist)
{
    // The keys are built only when the worker calls this function, not here on the calling thread.
    useSource(addresses, [playlist] { return playlist ? playlist->guideKeys() : QList<GuideChannelKey>(); });
}

void XmltvGuide::useSource(const QStringList &addresses, std::function<QList<GuideChannelKey>()> channels)
{
    // Addresses are trimmed, blanks are dropped and duplicates are kept once, in their first
    // order.
    m_addresses.clear();
    for (const QString &a : addresses) {
        if (!a.trimmed().isEmpty() && !m_addresses.contains(a.trimmed()))
            m_addresses.append(a.trimmed());
    }
    m_channels = std::move(channels);
    start(false);
}

void XmltvGuide::followPlaylist(PlaylistRepository &repository)
{
    connect(&repository, &PlaylistRepository::loaded, this, [this, &repository] {
        // A failed load leaves the playlist null, and the current source and listings stay.
        if (repository.playlist())
            setSource(repository.guideAddresses(), repository.playlist());
    });
}

void XmltvGuide::refresh() { start(true); }

void XmltvGuide::start(bool fetchAnew)
{
    // The new generation makes callbacks of earlier rounds return early. Deleting m_requests
    // abandons their requests and worker results.
    ++m_generation;
    // Fetches and reads of an earlier round are abandoned with their context.
    delete m_requests;
    m_requests = new QObject(this);
    if (m_refreshTimer) {
        m_scheduler.cancel(m_refreshTimer);
        m_refreshTimer = 0;
    }
    // With no addresses the listings are cleared and updated is emitted at once. No refresh is
    // scheduled.
    if (m_addresses.isEmpty()) {
        m_listings.clear();
        m_state = State::Empty;
        emit updated();
        return;
    }
    m_state = State::Loading;
    QDir().mkpath(m_cacheFolder);
    // The cache folder is limited to its owner, since the cached guides come from addresses that
    // may hold credentials.
    QFile::setPermissions(m_cacheFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Round round;
    round.generation = m_generation;
    round.fetchAnew = fetchAnew;
    // oldestMs starts at now and is lowered by each cached file the round reuses.
    round.oldestMs = m_wallClockMs();
    fetchNext(std::move(round), 0);
}

void XmltvGuide::fetchNext(Round round, int index)
{
    if (round.generation != m_generation)
        return;
    if (index >= m_addresses.size()) {
        readFiles(std::move(round));
        return;
    }
    const QString address = m_addresses[index];
    const QUrl location = playlistLocation(address);
    // Local files are never fetched or cached, and they do not affect the refresh delay.
    if (location.isLocalFile()) {
        round.files.append({address, location.toLocalFile()});
        fetchNext(std::move(round), index + 1);
        return;
    }
    const QString cached = cacheFileOf(address);
    const QFileInfo info(cached);
    const qint64 fetchedMs = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
    // A cached file is reused only when it exists, the round is not forced, and it is younger than
    // kRefreshMs. For example, a file fetched 5 h ago is reused and sets oldestMs to 5 h ago.
    if (info.exists() && !round.fetchAnew && m_wallClockMs() - fetchedMs < kRefreshMs) {
        round.files.append({address, cached});
        round.oldestMs = std::min(round.oldestMs, fetchedMs);
        fetchNext(std::move(round), index + 1);
        return;
    }
    HttpRequestOptions options;
    options.expectJson = false;
    options.bodyFile = cached + QStringLiteral(".part");
    options.maxBodyBytes = kMaxDownloadBytes;
    options.deadlineMs = kDownloadDeadlineMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), provider_api::userAgent().toUtf8()}};
    m_http.get(location, options, m_requests,
               [this, round = std::move(round), index, address, cached, fetchedMs](HttpResult result) mutable {
                   // The download lands in the ".part" file, so a failed or partial one never
                   // overwrites the cached guide.
                   if (result.ok && replaceFile(cached + QStringLiteral(".part"), cached)) {
                       round.files.append({address, cached});
                   } else {
                       log(QStringLiteral("❌ Guía XMLTV no disponible: %1 (%2)")
                               .arg(maskSecrets(address), clipForLog(result.ok ? QStringLiteral("the cached file cannot be replaced") : result.error)));
                       // The file fetched before stays in use.
                       if (fetchedMs > 0) {
                           // fetchedMs is 0 only when no cached file existed; that address then
                           // contributes no file this round.
                           round.files.append({address, cached});
                           round.oldestMs = std::min(round.oldestMs, fetchedMs);
                       }
                   }
                   // The round goes on after a failure, so one unreachable guide does not stop the
                   // others.
                   fetchNext(std::move(round), index + 1);
               });
}

void XmltvGuide::readFiles(Round round)
{
    const qint64 now = m_wallClockMs();
    const qint64 from = now - kWindowBackMs;
    const qint64 to = now + kWindowAheadMs;
    using Listings = QHash<QString, GuideListings>;
    runOffThread<Listings>(
        m_requests,
        [files = round.files, keysOf = m_channels, from, to] {
            // The channel keys are built here, on the worker.
            const QList<GuideChannelKey> channels = keysOf();
            Listings all;
            for (const auto &[address, file] : files) {
                const XmltvRead read = readXmltvFile(file, channels, from, to);
                if (read.error == XmltvError::Unreadable)
                    log(QStringLiteral("❌ Guía XMLTV no disponible: %1 (%2)").arg(maskSecrets(address), clipForLog(read.message)));
                else if (!read.ok())
                    log(QStringLiteral("⚠️ Guía XMLTV leída en parte: %1 (%2)").arg(maskSecrets(address), clipForLog(read.message)));
                for (auto it = read.listings.cbegin(); it != read.listings.cend(); ++it) {
                    // Earlier addresses win: a channel key already filled is never replaced by a
                    // later guide.
                    if (!all.contains(it.key()))
                        all.insert(it.key(), it.value());
                }
            }
            log(QStringLiteral("Guía XMLTV: %1 de %2 canales con programación").arg(all.size()).arg(channels.size()));
            return all;
        },
        [this, generation = round.generation, oldestMs = round.oldestMs](Listings listings) {
            // A round superseded while it read is discarded without touching the listings or the
            // timer.
            if (generation != m_generation)
                return;
            m_listings = std::move(listings);
            m_state = State::Ready;
            // The delay is kRefreshMs minus the age of the oldest file, never under a minute. If
            // the oldest file is 5 h old, the refresh comes in 7 h; if it is 12 h old or more, in
            // 60 s.
            scheduleRefresh(std::max(kMinRefreshDelayMs, kRefreshMs - (m_wallClockMs() - oldestMs)));
            emit updated();
        });
}

void XmltvGuide::scheduleRefresh(qint64 delayMs)
{
    // The delay is capped at kRefreshMs, 43,200,000 ms, which fits in an int. The callback clears
    // the timer id first, so start does not cancel a timer that has already fired.
    m_refreshTimer = m_scheduler.singleShot(int(std::min<qint64>(delayMs, kRefreshMs)), this, [this] {
        m_refreshTimer = 0;
        start(true);
    });
}

} // namespace orvo
