/*
 * Serves the fake portal over HTTP on the loopback interface. handle routes each parsed request to
 * the player API, the playlists, live TS or HLS streams, one-use token addresses, logos or the
 * /__control/ endpoints. Control requests change state that later requests read: faults per stream
 * and per action, exact canned API answers, modes such as allowed formats and token redirects, and
 * live sessions that can be cut. Live TS is served by a StreamSession fed with a clip from
 * MediaLibrary, and HLS by HlsSegments cut from the same clip. An outage closes the listener and
 * every connection, then listens again on the same port.
 */
#include "portal_server.h"

#include "guide.h"
#include "hls.h"
#include "hostile.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace portal {
namespace {
// Content types shared by the answers below.
const QByteArray kJson = "application/json";
const QByteArray kHtml = "text/html; charset=utf-8";
const QByteArray kText = "text/plain; charset=utf-8";

// Status 404 with the message "Nothing here." gives a page whose title and heading are both "404"
// followed by the reason phrase.
QByteArray htmlPage(int status, const QByteArray &message)
{
    return "<!DOCTYPE html>\n<html><head><title>" + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "</title></head><body><h1>" + QByteArray::number(status) + ' ' + reasonPhrase(status) + "</h1><p>"
        + message + "</p></body></html>\n";
}

// Dumps compact JSON; invalid UTF-8 coming from request fields is replaced instead of making dump
// throw.
QByteArray dump(const Json &value)
{
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}
} // namespace

// The clock starts here, and token expiry and the HLS live position are both measured from it. A
// request log that cannot be opened only disables logging.
PortalServer::PortalServer(const PortalConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_media(new MediaLibrary(config.mediaDir, config.fontPath, this)),
      m_logos(config.fontPath), m_modes(config.modes)
{
    m_clock.start();
    m_media->setMultiTrackChannels(m_config.multiTrackChannels);
    if (!m_config.requestLog.isEmpty()) {
        m_requestLog.setFileName(m_config.requestLog);
        if (!m_requestLog.open(QIODevice::WriteOnly | QIODevice::Append))
            std::fprintf(stderr, "fake portal: cannot open the request log %s\n", qPrintable(m_config.requestLog));
    }
    // Large backlogs let many clients connect at once without being refused.
    m_server.setMaxPendingConnections(1024);
    m_server.setListenBacklogSize(1024);
    connect(&m_server, &QTcpServer::newConnection, this, &PortalServer::onNewConnection);
}

PortalServer::~PortalServer() = default;

bool PortalServer::listen(quint16 port, QString *error)
{
    if (m_server.listen(QHostAddress::LocalHost, port)) {
        m_listenPort = m_server.serverPort();
        return true;
    }
    *error = m_server.errorString();
    return false;
}

QString PortalServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_listenPort);
}

// Each connection is a direct child of this object, which is how startOutage finds them.
void PortalServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new HttpConnection(socket, this);
        connect(connection, &HttpConnection::requestReady, this, &PortalServer::handle);
    }
}

// Writes one compact JSON object per line and flushes each time, so a reader of the file sees
// requests as they arrive.
void PortalServer::logRequest(const HttpRequest &request)
{
    if (!m_requestLog.isOpen())
        return;
    Json line;
    line["method"] = request.method.toStdString();
    line["path"] = request.rawPath.toStdString();
    line["query"] = request.rawQuery.toStdString();
    line["user_agent"] = request.header("user-agent").toStdString();
    line["referer"] = request.header("referer").toStdString();
    m_requestLog.write(dump(line) + '\n');
    m_requestLog.flush();
}

// Routes by path and method; anything unmatched, other methods included, gets 404.
void PortalServer::handle(HttpConnection *connection, const HttpRequest &request)
{
    logRequest(request);
    const QByteArray &path = request.rawPath;
    const bool read = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (path.startsWith("/__control/") && (read || post)) {
        // sizeof counts the terminating zero, so subtracting 1 strips exactly the prefix:
        // /__control/fault gives fault.
        handleControl(connection, request, path.mid(int(sizeof("/__control/")) - 1));
        return;
    }
    if (path == "/player_api.php" && (read || post)) {
        handleApi(connection, request);
        return;
    }
    if (read && (path == "/get.php" || path == "/xmltv.php" || path.startsWith("/playlists/"))) {
        handlePlaylist(connection, request);
        return;
    }
    // Splitting keeps the empty piece before the leading slash: /live/U/P/7.ts gives five pieces,
    // /live/U/P/7/3.ts six, /token/T/7.ts four and /logos/7.png three.
    const QList<QByteArray> segments = path.split('/');
    // /live/U/P/ID.ts, /live/U/P/ID.m3u8 and the segments /live/U/P/ID/N.ts
    if (read && (segments.size() == 5 || segments.size() == 6) && segments[1] == "live") {
        handleLive(connection, request, segments);
        return;
    }
    if (read && segments.size() == 4 && segments[1] == "token") {
        handleToken(connection, request, segments);
        return;
    }
    if (read && segments.size() == 3 && segments[1] == "logos") {
        handleLogo(connection, request, segments[2]);
        return;
    }
    connection->respond(404, kHtml, htmlPage(404, "Nothing here."), request.method == "HEAD");
}

// Exact, case-sensitive comparison against the configured account.
bool PortalServer::credentialsMatch(const QString &user, const QString &password) const
{
    return user == m_config.user && password == m_config.password;
}

void PortalServer::handleApi(HttpConnection *connection, const HttpRequest &request)
{
    QueryList params = parseQuery(request.rawQuery);
    // Some clients post the same parameters as a form.
    if (request.method == "POST" && request.header("content-type").startsWith("application/x-www-form-urlencoded"))
        params += parseQuery(QByteArray(request.body).replace('+', ' '));
    const QString action = queryValue(params, QStringLiteral("action"));
    // A missing action is treated as login, and faults are looked up under that key too.
    const QString key = action.isEmpty() ? QStringLiteral("login") : action;
    const bool headOnly = request.method == "HEAD";
    const ApiFault fault = m_apiFaults.value(key);
    // A slow fault of 0 ms answers at once. The delayed answer uses the connection as its context,
    // so it is dropped if the connection goes first.
    if (fault.kind == ApiFault::Slow && fault.milliseconds > 0) {
        QTimer::singleShot(fault.milliseconds, connection, [this, connection, params, key, headOnly] {
            answerApi(connection, params, key, headOnly);
        });
        return;
    }
    answerApi(connection, params, key, headOnly);
}

// Precedence runs: an exact answer set through /__control/respond, then a fault that replaces the
// answer, then the credential check, then the real answer, which Deep and Trickle may alter. The
// replacing faults apply even to wrong credentials.
void PortalServer::answerApi(HttpConnection *connection, const QueryList &params, const QString &action, bool headOnly)
{
    if (auto it = m_exact.constFind(action); it != m_exact.constEnd()) {
        connection->respond(it->status, it->contentType, it->body, headOnly);
        return;
    }
    const ApiFault fault = m_apiFaults.value(action);
    switch (fault.kind) {
    case ApiFault::Malformed:
        // The JSON is cut off mid-object, so it does not parse.
        connection->respond(200, kJson, "{\"user_info\":{\"auth\":1,\"status\":\"Active\",[", headOnly);
        return;
    case ApiFault::Html:
        connection->respond(200, kHtml, htmlPage(200, "Welcome to the portal."), headOnly);
        return;
    case ApiFault::Http401:
        connection->respond(401, kJson, "{\"error\":\"unauthorized\"}", headOnly);
        return;
    case ApiFault::Http503:
        connection->respond(503, kHtml, htmlPage(503, "The service is down for maintenance."), headOnly);
        return;
    case ApiFault::Http429:
        connection->respond(429, kHtml, htmlPage(429, "Too many requests."), headOnly);
        return;
    case ApiFault::Http458:
        connection->respond(458, kHtml, htmlPage(458, "Too many connections for this account."), headOnly);
        return;
    case ApiFault::Huge: {
        const HugeBody huge = hugeBody(fault.amount, fault.form);
        connection->respond(huge.status, huge.contentType, huge.body, headOnly);
        return;
    }
    case ApiFault::Gzip: {
        connection->respondGzipped(200, kJson, gzipBody(fault.amount, fault.form), headOnly);
        return;
    }
    default:
        break;
    }
    // Wrong credentials get status 200 with auth 0 rather than an HTTP error.
    if (!credentialsMatch(queryValue(params, QStringLiteral("username")), queryValue(params, QStringLiteral("password")))) {
        connection->respond(200, kJson, "{\"user_info\":{\"auth\":0}}", headOnly);
        return;
    }
    QByteArray body;
    // Unknown actions get an empty JSON array. get_live_streams ignores category_id while
    // ignoreCategory is on.
    if (action == QLatin1String("login"))
        body = loginAnswer();
    else if (action == QLatin1String("get_live_categories"))
        body = m_catalogue.categoriesAnswer();
    else if (action == QLatin1String("get_live_streams"))
        body = m_catalogue.streamsAnswer(m_modes.ignoreCategory ? QString() : queryValue(params, QStringLiteral("category_id")));
    else if (action == QLatin1String("get_short_epg"))
        body = guideAnswer(params);
    else
        body = "[]";
    if (fault.kind == ApiFault::Deep)
        body = withDeepField(body, int(fault.amount));
    // A HEAD request gets the normal head-only answer instead of a trickle.
    if (fault.kind == ApiFault::Trickle && !headOnly) {
        trickle(connection, kJson, body, fault.milliseconds);
        return;
    }
    connection->respond(200, kJson, body, headOnly);
}

// The whole answer is announced, then sent one byte per interval: every
// byte restarts a receive time-out, none reaches the end in time.
void PortalServer::trickle(HttpConnection *connection, const QByteArray &contentType, const QByteArray &body,
                           int intervalMs)
{
    // Content-Length announces the full size, so the client waits for every byte; at 1000 ms per
    // byte, a 2000-byte answer takes about 33 minutes. The counter sits behind a shared pointer so
    // every timer call sees the same count. The timer stops once all bytes are out or the
    // connection closes.
    connection->sendHead(200, {{"Content-Type", contentType}, {"Content-Length", QByteArray::number(body.size())}});
    auto *timer = new QTimer(connection); // goes with the connection
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, connection, [connection, timer, body, sent] {
        if (*sent >= body.size() || !connection->isOpen()) {
            timer->stop();
            connection->finish();
            return;
        }
        connection->write(body.mid((*sent)++, 1));
    });
    // Intervals below 1 ms are raised to 1 ms.
    timer->start(std::max(1, intervalMs));
}

// A missing or non-numeric limit, such as limit=abc, falls back to GuideRules::kDefaultLimit.
QByteArray PortalServer::guideAnswer(const QueryList &params) const
{
    const QString id = queryValue(params, QStringLiteral("stream_id"));
    bool hasLimit = false;
    bool ok = false;
    int limit = queryValue(params, QStringLiteral("limit"), &hasLimit).toInt(&ok);
    if (!hasLimit || !ok)
        limit = GuideRules::kDefaultLimit;
    const std::optional<Channel> channel = m_catalogue.channel(id);
    // An unknown channel has no guide, as on real portals.
    if (!channel)
        return "{\"epg_listings\":[]}";
    return shortEpgAnswer(id, channel->name, limit, QDateTime::currentSecsSinceEpoch());
}

// Most values are strings. exp_date is one year from now in epoch seconds, and
// allowed_output_formats lists the current modes' formats, the same list handleLive enforces.
QByteArray PortalServer::loginAnswer() const
{
    const QDateTime now = QDateTime::currentDateTime();
    Json user;
    user["username"] = m_config.user.toStdString();
    user["password"] = m_config.password.toStdString();
    user["message"] = "Bienvenido";
    user["auth"] = 1;
    user["status"] = "Active";
    user["exp_date"] = std::to_string(now.addYears(1).toSecsSinceEpoch());
    user["is_trial"] = "0";
    user["active_cons"] = "0";
    user["created_at"] = "1700000000";
    user["max_connections"] = "2";
    user["allowed_output_formats"] = Json::array();
    for (const QString &format : m_modes.outputFormats)
        user["allowed_output_formats"].push_back(format.toStdString());
    Json server;
    server["url"] = "127.0.0.1";
    server["port"] = std::to_string(port());
    server["https_port"] = "";
    server["server_protocol"] = "http";
    server["rtmp_port"] = "";
    server["timezone"] = "Europe/Madrid";
    server["timestamp_now"] = now.toSecsSinceEpoch();
    server["time_now"] = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    Json answer;
    answer["user_info"] = std::move(user);
    answer["server_info"] = std::move(server);
    return dump(answer);
}

// A stream's own fault wins over the "*" entry; with neither, a default-constructed StreamFault is
// returned.
StreamFault PortalServer::streamFault(const QString &streamId) const
{
    if (auto it = m_streamFaults.constFind(streamId); it != m_streamFaults.constEnd())
        return *it;
    return m_streamFaults.value(QStringLiteral("*"));
}

// Refuse is checked before the credentials and drops the connection without an answer. Wrong
// credentials get 404, the same answer as an unknown stream.
void PortalServer::handleLive(HttpConnection *connection, const HttpRequest &request, const QList<QByteArray> &segments)
{
    const QString user = percentDecode(segments[2]);
    const QString password = percentDecode(segments[3]);
    const bool headOnly = request.method == "HEAD";
    // ID.ts, ID.m3u8 (or a bare ID, taken as .ts), or ID/N.ts for a segment.
    const bool isSegment = segments.size() == 6;
    QByteArray rawId = segments[4];
    qint64 segment = -1;
    QString format = QStringLiteral("ts");
    if (isSegment) {
        bool ok = false;
        const QByteArray last = segments[5];
        // 12.ts gives 12; 12.mp4, x.ts and -1.ts all get 404.
        segment = last.endsWith(".ts") ? last.chopped(3).toLongLong(&ok) : -1;
        if (!ok || segment < 0) {
            connection->respond(404, kHtml, htmlPage(404, "Unknown segment."), headOnly);
            return;
        }
        format = QStringLiteral("m3u8");
    } else if (rawId.endsWith(".m3u8")) {
        rawId.chop(5);
        format = QStringLiteral("m3u8");
    } else if (rawId.endsWith(".ts")) {
        rawId.chop(3);
    }
    const QString id = percentDecode(rawId);
    const StreamFault fault = streamFault(id);
    if (fault.kind == StreamFault::Refuse) {
        connection->drop();
        return;
    }
    if (!credentialsMatch(user, password)) {
        connection->respond(404, kHtml, htmlPage(404, "Unknown stream."), headOnly);
        return;
    }
    // Format names are compared case-insensitively with the modes' list.
    if (!m_modes.outputFormats.contains(format, Qt::CaseInsensitive)) {
        connection->respond(403, kHtml, htmlPage(403, "This output format is not allowed for your account."), headOnly);
        return;
    }
    if (format == QLatin1String("m3u8")) {
        serveHls(connection, id, rawId, segment, headOnly);
        return;
    }
    // Only TS addresses are redirected. The token address keeps the raw id, still percent-encoded.
    if (m_modes.tokenRedirects) {
        connection->redirect(302, baseUrl().toUtf8() + "/token/" + mintToken(id) + '/' + rawId + ".ts", headOnly);
        return;
    }
    serveTs(connection, id, headOnly);
}

// Expired tokens are purged on every mint. A token is 64 random bits in hex, padded to 16 digits,
// so 0xabc gives 0000000000000abc; the loop draws again if the value collides with a live token.
QByteArray PortalServer::mintToken(const QString &id)
{
    const qint64 now = m_clock.elapsed();
    for (auto it = m_tokens.begin(); it != m_tokens.end();)
        it = it->expiresMs <= now ? m_tokens.erase(it) : std::next(it);
    QByteArray token;
    do {
        token = QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0');
    } while (m_tokens.contains(token));
    m_tokens.insert(token, Token{id, now + kTokenLifetimeMs});
    return token;
}

void PortalServer::handleToken(HttpConnection *connection, const HttpRequest &request, const QList<QByteArray> &segments)
{
    const bool headOnly = request.method == "HEAD";
    // One use only: whatever the answer, the token is spent.
    const std::optional<Token> token = m_tokens.contains(segments[2]) ? std::optional(m_tokens.take(segments[2])) : std::nullopt;
    QByteArray rawId = segments[3];
    if (rawId.endsWith(".ts"))
        rawId.chop(3);
    // A token is refused if it is unknown, expired or minted for another stream; the id in the
    // address is decoded before the comparison.
    if (!token || token->expiresMs <= m_clock.elapsed() || token->streamId != percentDecode(rawId)) {
        connection->respond(403, kHtml, htmlPage(403, "This address has expired."), headOnly);
        return;
    }
    // Refuse is checked again, since faults may have changed after the token was minted; serveTs
    // applies the other faults.
    if (streamFault(token->streamId).kind == StreamFault::Refuse) {
        connection->drop();
        return;
    }
    serveTs(connection, token->streamId, headOnly);
}

// Writes the refusal and returns nothing when a fault or the catalogue says no. Fault answers come
// before the catalogue lookup, so they also apply to unknown ids. Kinds not listed here, such as
// Cut and Stall, pass through.
std::optional<Channel> PortalServer::servableChannel(HttpConnection *connection, const QString &id, bool headOnly)
{
    const StreamFault fault = streamFault(id);
    switch (fault.kind) {
    case StreamFault::Http500:
        connection->respond(500, kHtml, htmlPage(500, "The stream failed."), headOnly);
        return std::nullopt;
    case StreamFault::Http458:
        connection->respond(458, kHtml, htmlPage(458, "Max connections reached for this account."), headOnly);
        return std::nullopt;
    case StreamFault::Http429:
        connection->respond(429, kHtml, htmlPage(429, "Too many requests."), headOnly);
        return std::nullopt;
    case StreamFault::Http403:
        connection->respond(403, kHtml, htmlPage(403, "Access to this stream is forbidden."), headOnly);
        return std::nullopt;
    case StreamFault::Http401:
        connection->respond(401, kHtml, htmlPage(401, "Authentication required."), headOnly);
        return std::nullopt;
    case StreamFault::Limit:
        // As some servers say it: a plain refusal whose words name the limit.
        connection->respond(403, kText, "Maximum connections reached: this line is in use on another device.\n",
                            headOnly);
        return std::nullopt;
    default:
        break;
    }
    std::optional<Channel> channel = m_catalogue.channel(id);
    if (fault.kind == StreamFault::Http404 || !channel) {
        connection->respond(404, kHtml, htmlPage(404, "Unknown stream."), headOnly);
        return std::nullopt;
    }
    return channel;
}

void PortalServer::serveTs(HttpConnection *connection, const QString &id, bool headOnly)
{
    const std::optional<Channel> channel = servableChannel(connection, id, headOnly);
    if (!channel)
        return;
    // A HEAD request gets headers only, and no clip is prepared.
    if (headOnly) {
        connection->sendHead(200, {{"Content-Type", "video/mp2t"}});
        connection->finish();
        return;
    }
    // The session reads its fault through a callback, so faults set later reach streams already
    // running. The session is also the request's context: if it is destroyed before the clip is
    // ready, the callback does not run. m_sessions lets cutStreams reach it.
    auto *session = new StreamSession(connection, [this, id] { return streamFault(id); });
    m_sessions.insert(id, session);
    m_media->request(*channel, session, [session, connection](std::shared_ptr<const Clip> clip, const QString &) {
        if (!clip) {
            connection->respond(500, kText, "The stream could not be prepared.\n");
            return;
        }
        session->start(std::move(clip));
    });
}

void PortalServer::serveHls(HttpConnection *connection, const QString &id, const QByteArray &rawId, qint64 segment,
                            bool headOnly)
{
    const std::optional<Channel> channel = servableChannel(connection, id, headOnly);
    if (!channel)
        return;
    // The broadcast has been on for a minute when the portal starts, so the
    // first playlist already lists a full window.
    const double secondsLive = 60.0 + double(m_clock.elapsed()) / 1000.0;
    // The live position is taken when the request arrives, not when the clip is ready: 30 s after
    // start it is 90 s. Each request cuts its own HlsSegments from the shared clip.
    m_media->request(*channel, connection, [connection, rawId, segment, headOnly, secondsLive](std::shared_ptr<const Clip> clip, const QString &) {
        if (!clip) {
            connection->respond(500, kText, "The stream could not be prepared.\n");
            return;
        }
        const HlsSegments hls(std::move(clip), kHlsSegmentSeconds);
        // Segment addresses are relative to ID/, so from /live/U/P/ID.m3u8 they resolve to
        // /live/U/P/ID/N.ts.
        if (segment < 0) {
            connection->respond(200, "application/vnd.apple.mpegurl",
                                hls.livePlaylist(secondsLive, kHlsWindow, QString::fromUtf8(rawId) + u'/'), headOnly);
            return;
        }
        connection->respond(200, "video/mp2t", hls.segment(segment), headOnly);
    });
}

// The .png suffix is optional; the image is drawn from the channel's id and name.
void PortalServer::handleLogo(HttpConnection *connection, const HttpRequest &request, const QByteArray &file)
{
    QString id = percentDecode(file);
    if (id.endsWith(QLatin1String(".png")))
        id.chop(4);
    const std::optional<Channel> channel = m_catalogue.channel(id);
    if (!channel) {
        connection->respond(404, kHtml, htmlPage(404, "Unknown logo."), request.method == "HEAD");
        return;
    }
    connection->respond(200, "image/png", m_logos.png(channel->id, channel->name), request.method == "HEAD");
}

// Each control answers "ok", or 400 with the error text; an unknown control gets 404.
void PortalServer::handleControl(HttpConnection *connection, const HttpRequest &request, const QByteArray &what)
{
    const QueryList params = parseQuery(request.rawQuery);
    const auto param = [&params](const char *name) { return queryValue(params, QString::fromLatin1(name)); };
    QString error;
    if (what == "fault") {
        error = setStreamFault(param("stream"), param("kind"), param("arg"));
    } else if (what == "api") {
        error = setApiFault(param("action"), param("kind"), param("arg"));
    } else if (what == "respond") {
        const QString action = param("action");
        if (action.isEmpty()) {
            error = QStringLiteral("action is missing");
        } else if (param("clear") == QLatin1String("1")) {
            m_exact.remove(action);
        } else {
            bool ok = false;
            ExactAnswer answer;
            // The control request's body becomes the canned body, sent with this status and
            // content type for that action until it is cleared or reset.
            answer.status = param("status").toInt(&ok);
            answer.contentType = param("content_type").toUtf8();
            answer.body = request.body;
            if (!ok || answer.status < 100 || answer.status > 599)
                error = QStringLiteral("status must be an HTTP status code");
            else
                m_exact.insert(action, answer);
        }
    } else if (what == "mode") {
        error = setModes(params);
    } else if (what == "cut") {
        const QString stream = param("stream");
        if (stream.isEmpty())
            error = QStringLiteral("stream is missing");
        else
            cutStreams(stream);
    } else if (what == "outage") {
        bool ok = false;
        const double seconds = param("seconds").toDouble(&ok);
        // Accepts any duration above 0 and up to 3600 seconds.
        if (!ok || seconds <= 0 || seconds > 3600) {
            error = QStringLiteral("seconds must be a number of seconds (at most 3600)");
        } else {
            // Answered first; the portal goes away once the answer is out.
            connection->respond(200, kText, "ok");
            connect(connection, &QObject::destroyed, this, [this, seconds] { startOutage(seconds); });
            return;
        }
    } else if (what == "reset") {
        // Restores the configured modes and drops faults, canned answers and tokens; running
        // sessions and cached clips stay as they are.
        m_streamFaults.clear();
        m_apiFaults.clear();
        m_exact.clear();
        m_modes = m_config.modes;
        m_tokens.clear();
    } else {
        connection->respond(404, kHtml, htmlPage(404, "Unknown control."));
        return;
    }
    if (error.isEmpty())
        connection->respond(200, kText, "ok");
    else
        connection->respond(400, kText, "error: " + error.toUtf8() + '\n');
}

// Also prunes sessions that have already been destroyed; "*" cuts every live session.
void PortalServer::cutStreams(const QString &streamId)
{
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (!it.value()) {
            it = m_sessions.erase(it);
            continue;
        }
        if (streamId == QLatin1String("*") || it.key() == streamId)
            it.value()->cutNow();
        ++it;
    }
}

// A second outage during a running one is ignored. Closing the server stops new connections, and
// dropping the child connections ends the open ones. The OUTAGE and LISTENING AGAIN lines are
// flushed at once, so a process reading stdout sees each one as it happens.
void PortalServer::startOutage(double seconds)
{
    if (m_outage)
        return;
    m_outage = true;
    m_server.close();
    for (HttpConnection *connection : findChildren<HttpConnection *>(Qt::FindDirectChildrenOnly))
        connection->drop();
    std::printf("OUTAGE %.1f s\n", seconds);
    std::fflush(stdout);
    // 2.5 s becomes a 2500 ms timer.
    QTimer::singleShot(int(seconds * 1000), this, [this] { listenAgain(0); });
}

// Retries every 100 ms, up to 100 times, which is about 10 s past the outage's end, then reports
// on stderr that it could not listen.
void PortalServer::listenAgain(int attempt)
{
    if (m_server.listen(QHostAddress::LocalHost, m_listenPort)) {
        m_outage = false;
        std::printf("LISTENING AGAIN 127.0.0.1:%u\n", unsigned(m_listenPort));
        std::fflush(stdout);
        return;
    }
    // The port may still be held for a moment; it is ours to take back.
    if (attempt < 100)
        QTimer::singleShot(100, this, [this, attempt] { listenAgain(attempt + 1); });
    else
        std::fprintf(stderr, "fake portal: cannot listen on port %u again\n", unsigned(m_listenPort));
}

// Works on a copy and stores it only when every field is valid, so one bad flag leaves all modes
// unchanged. A flag absent from the request keeps its value; a present one must be 0 or 1.
// output_formats=ts,,m3u8 gives ts and m3u8; an empty value gives an empty list, and every live
// request is then refused with 403.
QString PortalServer::setModes(const QueryList &params)
{
    PortalModes modes = m_modes;
    const auto flag = [&params](const char *name, bool *out) -> QString {
        bool found = false;
        const QString value = queryValue(params, QString::fromLatin1(name), &found);
        if (!found)
            return {};
        if (value != QLatin1String("0") && value != QLatin1String("1"))
            return QStringLiteral("%1 must be 0 or 1").arg(QString::fromLatin1(name));
        *out = value == QLatin1String("1");
        return {};
    };
    bool found = false;
    const QString formats = queryValue(params, QStringLiteral("output_formats"), &found);
    if (found)
        modes.outputFormats = formats.split(u',', Qt::SkipEmptyParts);
    if (QString error = flag("ignore_category", &modes.ignoreCategory); !error.isEmpty())
        return error;
    if (QString error = flag("token_redirects", &modes.tokenRedirects); !error.isEmpty())
        return error;
    m_modes = modes;
    return {};
}

// Splits ID:KIND[:ARG] at the first two colons, so the argument may itself contain colons. 7:cut:5
// gives 7, cut and 5; 7:500 has an empty argument; an empty id is refused.
QString PortalServer::addStreamFault(const QString &faultText)
{
    const qsizetype colon = faultText.indexOf(u':');
    if (colon <= 0)
        return QStringLiteral("expected ID:KIND[:ARG], got \"%1\"").arg(faultText);
    const QString rest = faultText.mid(colon + 1);
    const qsizetype colon2 = rest.indexOf(u':');
    return setStreamFault(faultText.left(colon), colon2 < 0 ? rest : rest.left(colon2), colon2 < 0 ? QString() : rest.mid(colon2 + 1));
}

// The same split for ACTION:KIND[:ARG], for example get_live_streams:slow:2000.
QString PortalServer::addApiFault(const QString &faultText)
{
    const qsizetype colon = faultText.indexOf(u':');
    if (colon <= 0)
        return QStringLiteral("expected ACTION:KIND[:ARG], got \"%1\"").arg(faultText);
    const QString rest = faultText.mid(colon + 1);
    const qsizetype colon2 = rest.indexOf(u':');
    return setApiFault(faultText.left(colon), colon2 < 0 ? rest : rest.left(colon2), colon2 < 0 ? QString() : rest.mid(colon2 + 1));
}

// A new fault replaces the stream's earlier one, and none removes it. The id "*" covers every
// stream without an entry of its own.
QString PortalServer::setStreamFault(const QString &streamId, const QString &kind, const QString &arg)
{
    if (streamId.isEmpty())
        return QStringLiteral("stream is missing");
    StreamFault fault;
    if (kind == QLatin1String("cut") || kind == QLatin1String("stall")) {
        bool ok = false;
        fault.kind = kind == QLatin1String("cut") ? StreamFault::Cut : StreamFault::Stall;
        // cut and stall need a number of seconds, 0 included; an empty argument fails to parse.
        fault.seconds = arg.toDouble(&ok);
        if (!ok || fault.seconds < 0)
            return QStringLiteral("%1 needs a number of seconds").arg(kind);
    } else if (kind == QLatin1String("500")) {
        fault.kind = StreamFault::Http500;
    } else if (kind == QLatin1String("404")) {
        fault.kind = StreamFault::Http404;
    } else if (kind == QLatin1String("refuse")) {
        fault.kind = StreamFault::Refuse;
    } else if (kind == QLatin1String("458")) {
        fault.kind = StreamFault::Http458;
    } else if (kind == QLatin1String("429")) {
        fault.kind = StreamFault::Http429;
    } else if (kind == QLatin1String("403")) {
        fault.kind = StreamFault::Http403;
    } else if (kind == QLatin1String("401")) {
        fault.kind = StreamFault::Http401;
    } else if (kind == QLatin1String("limit")) {
        fault.kind = StreamFault::Limit;
    } else if (kind == QLatin1String("none")) {
        m_streamFaults.remove(streamId);
        return {};
    } else {
        return QStringLiteral("unknown stream fault \"%1\"").arg(kind);
    }
    m_streamFaults.insert(streamId, fault);
    return {};
}

// Works like setStreamFault but per action; login is the key used for requests with no action.
QString PortalServer::setApiFault(const QString &action, const QString &kind, const QString &arg)
{
    if (action.isEmpty())
        return QStringLiteral("action is missing");
    ApiFault fault;
    if (kind == QLatin1String("slow")) {
        bool ok = false;
        fault.kind = ApiFault::Slow;
        fault.milliseconds = arg.toInt(&ok);
        if (!ok || fault.milliseconds < 0)
            return QStringLiteral("slow needs a number of milliseconds");
    } else if (kind == QLatin1String("malformed")) {
        fault.kind = ApiFault::Malformed;
    } else if (kind == QLatin1String("html")) {
        fault.kind = ApiFault::Html;
    } else if (kind == QLatin1String("401")) {
        fault.kind = ApiFault::Http401;
    } else if (kind == QLatin1String("503")) {
        fault.kind = ApiFault::Http503;
    } else if (kind == QLatin1String("429")) {
        fault.kind = ApiFault::Http429;
    } else if (kind == QLatin1String("458")) {
        fault.kind = ApiFault::Http458;
    } else if (kind == QLatin1String("deep")) {
        fault.kind = ApiFault::Deep;
        // Without an argument, deep nests 100000 levels; a non-numeric argument reads as 0 and is
        // refused.
        fault.amount = arg.isEmpty() ? 100000 : arg.toLongLong();
        if (fault.amount < 1 || fault.amount > 100000000)
            return QStringLiteral("deep needs a number of levels");
    } else if (kind == QLatin1String("trickle")) {
        bool ok = false;
        fault.kind = ApiFault::Trickle;
        // trickle defaults to 1000 ms per byte.
        fault.milliseconds = arg.isEmpty() ? 1000 : arg.toInt(&ok);
        if ((!arg.isEmpty() && !ok) || fault.milliseconds < 1)
            return QStringLiteral("trickle needs a number of milliseconds per byte");
    } else if (kind == QLatin1String("huge") || kind == QLatin1String("gzip")) {
        // SIZE[,FORM]: "50M", "50M,json500", "1024M,spaces"
        const qsizetype comma = arg.indexOf(u',');
        fault.kind = kind == QLatin1String("huge") ? ApiFault::Huge : ApiFault::Gzip;
        // 50M,json500 gives the size 50M and the form json500. The form, an empty one included, is
        // checked by isHugeForm or isGzipFill.
        fault.amount = parseSize(comma < 0 ? arg : arg.left(comma));
        fault.form = comma < 0 ? QString() : arg.mid(comma + 1);
        if (fault.amount < 1)
            return QStringLiteral("%1 needs a size such as 50M").arg(kind);
        if (fault.kind == ApiFault::Huge ? !isHugeForm(fault.form) : !isGzipFill(fault.form))
            return QStringLiteral("unknown %1 form \"%2\"").arg(kind, fault.form);
    } else if (kind == QLatin1String("none")) {
        m_apiFaults.remove(action);
        return {};
    } else {
        return QStringLiteral("unknown API fault \"%1\"").arg(kind);
    }
    m_apiFaults.insert(action, fault);
    return {};
}

} // namespace portal
