#pragma once
// A playlist fetched from its address (the HTTP client's bounds: size cap,
// deadlines, gzip) or read from its file (the same size cap), and decoded on
// a worker. Each failure has a kind, for the screen that adds an account to
// say why, and one log line with the address masked.
#include "playlist/catalogue/m3u_reader.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace orvo {

class HttpClient;

// The largest playlist taken, from the network or a file. The largest real
// playlists (200,000 channels) are about 60 MB.
inline constexpr qint64 kMaxPlaylistBytes = 128LL * 1024 * 1024;
// The whole playlist must have arrived this long after the request.
inline constexpr int kPlaylistDeadlineMs = 120000;

struct PlaylistLoad {
    enum class Outcome {
        Loaded,      // `playlist` holds it
        NotPlaylist, // an answer or file that is no M3U playlist
        TooLarge,    // more than kMaxPlaylistBytes
        Failed,      // no answer, a refused status, a file that cannot be read
    };
    Outcome outcome = Outcome::Failed;
    std::shared_ptr<const Playlist> playlist;
    int status = 0;  // the HTTP status, when one came
    QString detail;  // why it failed, for the log
    bool ok() const { return outcome == Outcome::Loaded; }
};

// Where a playlist address points: a file (a "file:" URL, an absolute or
// "~/" path, a path that exists) as a file: URL, anything else as a web
// address ("http://" put in front when there is no scheme).
QUrl playlistLocation(const QString &address);

// `done` runs on the context's thread, always later, unless the context is
// gone first (the request is then abandoned).
void loadPlaylist(HttpClient &http, const QString &address, QObject *context, std::function<void(PlaylistLoad)> done);

} // namespace orvo
