/*
 * Checks whether an http(s) address yields data a player could start on, and reports the answer
 * through one callback. probe checks the address, keeps the caller's headers in m_headers and
 * starts fetch at depth 0. Each fetch sends one GET and waits for either readyRead or finished; a
 * per-reply flag lets only one of them report. A body of media succeeds once 188 bytes arrive, or
 * at the end if it is not empty. A playlist is read whole, and its first address is resolved and
 * fetched one level deeper, with the same shared callback.
 */
#include "media_probe.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <memory>

namespace fake_receiver {

namespace {
// Used as a transfer timeout on each request: a request is aborted when no data moves for this
// long, so every step of a chain gets its own limit.
constexpr int kTimeoutMs = 10000;
// A playlist whose buffered bytes pass 1 MiB fails from readyRead, before the whole body has
// arrived.
constexpr qint64 kMaxPlaylistBytes = 1024 * 1024;
constexpr qint64 kEnoughMediaBytes = 188; // one MPEG-TS packet

// Leading whitespace and blank lines are skipped by trimmed(), so only the first text must be the
// tag.
bool isPlaylist(const QByteArray &head) { return head.trimmed().startsWith("#EXTM3U"); }
} // namespace

MediaProbe::MediaProbe(QObject *parent) : QObject(parent)
{
    // Keeps system proxy settings out of the probe, so requests go straight to the address.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void MediaProbe::probe(const QUrl &url, const QMap<QString, QString> &headers, Done done)
{
    m_headers = headers;
    // One shared callback is carried through every step of the playlist chain, so the final step
    // calls the caller's function.
    auto shared = std::make_shared<Done>(std::move(done));
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        (*shared)(false, QStringLiteral("not an http(s) address"));
        return;
    }
    fetch(url, 0, shared);
}

void MediaProbe::fetch(const QUrl &url, int depth, std::shared_ptr<Done> done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    for (auto it = m_headers.constBegin(); it != m_headers.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network.get(request);
    // Each step settles once: with the outcome, or by starting the next step.
    auto settled = std::make_shared<bool>(false);
    auto settle = [reply, settled] {
        if (*settled)
            return false;
        *settled = true;
        // Disconnecting before abort() stops the finished signal that abort raises from reaching
        // the handlers and reporting a second time.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        return true;
    };
    // A live .ts never ends: its first packet is enough.
    connect(reply, &QNetworkReply::readyRead, this, [reply, settle, done] {
        // Non-200 answers are ignored here and reported by the finished handler, together with
        // their status.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return;
        // peek leaves the bytes buffered, so the finished handler can still readAll the whole
        // playlist; seven bytes is the length of the tag.
        const QByteArray head = reply->peek(16);
        if (head.size() >= 7 && isPlaylist(head)) {
            if (reply->bytesAvailable() > kMaxPlaylistBytes && settle())
                (*done)(false, QStringLiteral("playlist too large"));
            return;
        }
        if (reply->bytesAvailable() >= kEnoughMediaBytes) {
            const QString where = reply->url().toString();
            if (settle())
                (*done)(true, QStringLiteral("media from ") + where);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, settle, depth, done] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Without an HTTP answer the status attribute converts to 0, so a timeout or a refused
        // connection reads as "HTTP 0" followed by Qt's error text.
        if (reply->error() != QNetworkReply::NoError || status != 200) {
            const QString why = QStringLiteral("HTTP %1 %2").arg(status).arg(reply->errorString());
            if (settle())
                (*done)(false, why);
            return;
        }
        const QByteArray body = reply->readAll();
        // reply->url() is the address after any redirects, so relative entries resolve against
        // where the playlist really came from.
        const QUrl base = reply->url();
        if (!isPlaylist(body)) {
            if (settle())
                (*done)(!body.isEmpty(), body.isEmpty() ? QStringLiteral("empty answer") : QStringLiteral("media from ") + base.toString());
            return;
        }
        // The first address in the playlist: a variant of a master playlist
        // or the first media segment.
        QString next;
        for (const QByteArray &raw : body.split('\n')) {
            const QByteArray line = raw.trimmed();
            if (!line.isEmpty() && !line.startsWith('#')) {
                next = QString::fromUtf8(line);
                break;
            }
        }
        // This step settles before the chain goes on or ends, so the reply is released either way.
        // If readyRead already settled it (the playlist was too large), nothing else happens.
        if (!settle())
            return;
        if (next.isEmpty()) {
            (*done)(false, QStringLiteral("playlist without segments"));
            return;
        }
        // Depth 0 is the first address. A master playlist at 0 leads to a variant at 1, which
        // leads to a segment at 2. A playlist found at depth 2 ends the chain.
        if (depth >= 2) {
            (*done)(false, QStringLiteral("playlists nested too deep"));
            return;
        }
        fetch(base.resolved(QUrl(next)), depth + 1, done);
    });
}

} // namespace fake_receiver
