// The playlist side of the portal: get.php and xmltv.php for the account,
// and the static quirks playlist with its guide under /playlists/.
#include "playlist.h"
#include "portal_server.h"

#include <QDateTime>

namespace portal {

// The two static demo files need no credentials; any other /playlists/ name gets 404. get.php and
// xmltv.php check username and password and answer 401 when they do not match.
void PortalServer::handlePlaylist(HttpConnection *connection, const HttpRequest &request)
{
    const bool headOnly = request.method == "HEAD";
    const QByteArray &path = request.rawPath;
    const PlaylistAccount account{baseUrl(), m_config.user, m_config.password};
    if (path == "/playlists/quirks.m3u") {
        connection->respond(200, "audio/x-mpegurl", quirksPlaylist(account), headOnly);
        return;
    }
    if (path == "/playlists/guide.xml.gz") {
        connection->respond(200, "application/gzip", quirksGuide(QDateTime::currentSecsSinceEpoch()), headOnly);
        return;
    }
    if (path.startsWith("/playlists/")) {
        connection->respond(404, "text/html; charset=utf-8", "<html><body>Unknown playlist.</body></html>\n", headOnly);
        return;
    }
    const QueryList params = parseQuery(request.rawQuery);
    if (!credentialsMatch(queryValue(params, QStringLiteral("username")), queryValue(params, QStringLiteral("password")))) {
        connection->respond(401, "text/html; charset=utf-8", "<html><body>Unauthorized.</body></html>\n", headOnly);
        return;
    }
    if (path == "/get.php") {
        const QString type = queryValue(params, QStringLiteral("type"));
        // A missing type, or one starting with m3u such as m3u_plus, is accepted. output=m3u8
        // gives HLS addresses; anything else gives .ts.
        if (!type.isEmpty() && !type.startsWith(QLatin1String("m3u"))) {
            connection->respond(400, "text/plain; charset=utf-8", "Unknown type.\n", headOnly);
            return;
        }
        const QString extension = queryValue(params, QStringLiteral("output")) == QLatin1String("m3u8")
            ? QStringLiteral("m3u8") : QStringLiteral("ts");
        // Each extension's playlist is built on its first request and reused after that.
        if (!m_playlists.contains(extension))
            m_playlists.insert(extension, m3uPlaylist(m_catalogue, account, extension));
        connection->respond(200, "audio/x-mpegurl", m_playlists.value(extension), headOnly);
        return;
    }
    // xmltv.php, compressed for a client that accepts gzip.
    const QByteArray guide = xmltvGuide(m_catalogue, QDateTime::currentSecsSinceEpoch());
    // The guide is rebuilt on every request because its window follows the current time. gzip is
    // chosen by a substring test on Accept-Encoding.
    if (request.header("accept-encoding").contains("gzip")) {
        connection->respondGzipped(200, "application/xml; charset=utf-8", gzipped(guide), headOnly);
        return;
    }
    connection->respond(200, "application/xml; charset=utf-8", guide, headOnly);
}

} // namespace portal
