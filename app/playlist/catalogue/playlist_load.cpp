/*
 * Turns a playlist address into a PlaylistLoad. playlistLocation decides between a local file and
 * a web address. loadPlaylist then either reads the file on a worker with readFile, or fetches it
 * through HttpClient and decodes the body on a worker with decoded. Both use the same byte cap.
 * Every path ends in one finish callback, which logs a failure once and then calls done.
 */
#include "playlist/catalogue/playlist_load.h"

#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/off_thread.h"
#include "portal/provider_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orvo {
namespace {

// Parses the bytes with readM3u against base, the playlist's own location. A result without
// isPlaylist becomes NotPlaylist and its Playlist is dropped, so a load holds a playlist only when
// Loaded.
PlaylistLoad decoded(QByteArray bytes, const QUrl &base)
{
    PlaylistLoad load;
    auto playlist = std::make_shared<Playlist>(readM3u(std::move(bytes), base));
    if (!playlist->isPlaylist) {
        load.outcome = PlaylistLoad::Outcome::NotPlaylist;
        load.detail = QStringLiteral("no M3U playlist");
        return load;
    }
    load.outcome = PlaylistLoad::Outcome::Loaded;
    load.playlist = std::move(playlist);
    return load;
}

// A missing path, a directory or an open error keeps the default Failed outcome. The detail
// separates a file that does not exist from one that exists but cannot be opened.
PlaylistLoad readFile(const QString &path)
{
    PlaylistLoad load;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        load.detail = file.exists() ? file.errorString() : QStringLiteral("no such file");
        return load;
    }
    // Read with the cap, whatever size the file says it has.
    QByteArray bytes = file.read(kMaxPlaylistBytes + 1);
    // Asking for one byte past the cap tells an oversized file from one exactly at it: a
    // 134217728-byte file passes, one byte more is TooLarge.
    if (bytes.size() > kMaxPlaylistBytes) {
        load.outcome = PlaylistLoad::Outcome::TooLarge;
        load.detail = QStringLiteral("larger than %1 bytes").arg(kMaxPlaylistBytes);
        return load;
    }
    return decoded(std::move(bytes), QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

// Loaded logs nothing; each failure kind writes one line, with the address passed through
// maskSecrets and the detail clipped.
void logFailure(const QString &address, const PlaylistLoad &load)
{
    const QString where = maskSecrets(address);
    switch (load.outcome) {
    case PlaylistLoad::Outcome::Loaded:
        break;
    case PlaylistLoad::Outcome::NotPlaylist:
        log(QStringLiteral("❌ No es una lista M3U: %1").arg(where));
        break;
    case PlaylistLoad::Outcome::TooLarge:
        log(QStringLiteral("❌ Lista M3U descartada por su tamaño: %1 (%2)").arg(where, clipForLog(load.detail)));
        break;
    case PlaylistLoad::Outcome::Failed:
        log(QStringLiteral("❌ Lista M3U no disponible: %1 (%2)").arg(where, clipForLog(load.detail)));
        break;
    }
}

} // namespace

QUrl playlistLocation(const QString &address)
{
    const QString text = address.trimmed();
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(text, QUrl::TolerantMode);
    if (text.startsWith(QLatin1String("~/")))
        return QUrl::fromLocalFile(QDir::homePath() + text.mid(1));
    if (QDir::isAbsolutePath(text) || (!text.contains(QLatin1String("://")) && QFileInfo::exists(text)))
        return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
    if (!text.contains(QLatin1String("://")))
        return QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
    return QUrl(text, QUrl::TolerantMode);
}

// finish wraps done, so each path logs its failure exactly once before the caller hears of it.
void loadPlaylist(HttpClient &http, const QString &address, QObject *context, std::function<void(PlaylistLoad)> done)
{
    const QUrl location = playlistLocation(address);
    auto finish = [address, done = std::move(done)](PlaylistLoad load) {
        logFailure(address, load);
        done(std::move(load));
    };
    if (location.isLocalFile()) {
        runOffThread<PlaylistLoad>(context, [path = location.toLocalFile()] { return readFile(path); }, std::move(finish));
        return;
    }
    // A web location without a host fails as Failed. It is still delivered later through Guarded,
    // as the other paths are, never from inside this call.
    if (!location.isValid() || location.host().isEmpty()) {
        PlaylistLoad load;
        load.detail = QStringLiteral("not an address");
        Guarded<PlaylistLoad>(context, std::move(finish)).later(load);
        return;
    }
    HttpRequestOptions options;
    options.expectJson = false;
    // The body comes back as raw bytes capped at kMaxPlaylistBytes. An overflow reports
    // HttpError::TooLarge, which maps to Outcome::TooLarge below.
    options.rawBody = true;
    options.maxBodyBytes = kMaxPlaylistBytes;
    options.deadlineMs = kPlaylistDeadlineMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), provider_api::userAgent().toUtf8()}};
    http.get(location, options, context, [context, location, finish = std::move(finish)](HttpResult result) mutable {
        if (!result.ok) {
            PlaylistLoad load;
            load.outcome = result.errorKind == HttpError::TooLarge ? PlaylistLoad::Outcome::TooLarge
                                                                   : PlaylistLoad::Outcome::Failed;
            load.status = result.status;
            load.detail = result.error;
            finish(std::move(load));
            return;
        }
        // The status is copied before the body is moved into the worker. It is set on the decoded
        // load, so a NotPlaylist answer still carries its HTTP status.
        const int status = result.status;
        runOffThread<PlaylistLoad>(
            context,
            [bytes = std::move(result.body.bytes), location]() mutable { return decoded(std::move(bytes), location); },
            [status, finish = std::move(finish)](PlaylistLoad load) {
                load.status = status;
                finish(std::move(load));
            });
    });
}

} // namespace orvo
