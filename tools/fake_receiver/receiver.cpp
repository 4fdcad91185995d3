/*
 * Runs a TLS server that speaks the length-prefixed CastMessage framing, logs every frame as one
 * JSON line, and answers as a receiver with one application slot. Every connection shares one
 * optional App and one optional Media. onReadyRead cuts frames out of the buffer and passes JSON
 * objects to handle, which splits them by namespace. The connection namespace fills each
 * connection's senders and toApp sets, and these sets decide who gets PINGs, receiver status
 * broadcasts and media status broadcasts. LOAD starts a MediaProbe whose answer later moves the
 * media to PLAYING or IDLE. Faults and command() make the receiver misbehave on purpose.
 */
#include "receiver.h"

#include "cast_channel.pb.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUuid>
#include <QtEndian>
#include <cstdio>
#include <ctime>

namespace fake_receiver {

using json = nlohmann::json;

namespace {
constexpr const char *kConnection = "urn:x-cast:com.google.cast.tp.connection";
constexpr const char *kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char *kReceiverNs = "urn:x-cast:com.google.cast.receiver";
constexpr const char *kMediaNs = "urn:x-cast:com.google.cast.media";
// Platform requests must be addressed to this id, and platform replies and PINGs are sent from it.
constexpr const char *kPlatform = "receiver-0";
// The only appId LAUNCH accepts; any other appId gets LAUNCH_ERROR NOT_FOUND. receiverStatus
// reports it for the running application.
constexpr const char *kDefaultMediaReceiver = "CC1AD845";
// A frame whose length prefix is above this drops the connection. The "oversized" kind in sendBad
// announces exactly one byte more.
constexpr qsizetype kMaxFrame = 64 * 1024;

std::string text(const QString &s) { return s.toStdString(); }

// Returns an empty string when the key is missing or not a string, so {"type":42} and a missing
// type look the same to callers.
QString textAt(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Returns 0 when requestId is missing or not an integer. 0 is also the requestId of unsolicited
// broadcasts.
qint64 requestIdOf(const json &payload)
{
    const auto it = payload.find("requestId");
    return it != payload.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

// The frame is a 4-byte big-endian length followed by the serialized message; a 120-byte body gets
// the prefix 00 00 00 78.
QByteArray frameOf(const orvo_fake_receiver::CastMessage &message)
{
    const std::string body = message.SerializeAsString();
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body.data(), qsizetype(body.size()));
    return frame;
}

// Always a STRING payload, and the text is sent exactly as given, so callers can also send text
// that is not JSON.
orvo_fake_receiver::CastMessage messageOf(const QString &source, const QString &destination, const char *ns,
                                          const std::string &payload)
{
    orvo_fake_receiver::CastMessage m;
    m.set_protocol_version(orvo_fake_receiver::CastMessage::CASTV2_1_0);
    m.set_source_id(text(source));
    m.set_destination_id(text(destination));
    m.set_namespace_(ns);
    m.set_payload_type(orvo_fake_receiver::CastMessage::STRING);
    m.set_payload_utf8(payload);
    return m;
}
} // namespace

// mono_us is microseconds of the monotonic clock: tv_sec 12 and tv_nsec 345678901 give 12345678.
// The replace error handler swaps invalid UTF-8 from received ids or payload_text instead of
// throwing. The flush after each line lets a reader on a pipe see it at once.
void emitLine(json line)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    line["mono_us"] = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    const std::string out = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// The first colon splits kind from argument: "drop-after:1.5" sets dropAfterMs to 1500. Every kind
// but "none" adds to the faults already set. A bad or missing argument returns false and changes
// nothing.
bool Faults::apply(const QString &fault)
{
    const QString kind = fault.section(u':', 0, 0).trimmed();
    const QString arg = fault.section(u':', 1).trimmed();
    if (kind == QLatin1String("none")) {
        *this = Faults{};
    } else if (kind == QLatin1String("no-launch-answer")) {
        noLaunchAnswer = true;
    } else if (kind == QLatin1String("drop-after")) {
        bool ok = false;
        const double seconds = arg.toDouble(&ok);
        if (!ok || seconds < 0)
            return false;
        // The cast truncates, so 0.0004 s becomes 0 ms, which drops the connection on the next
        // event-loop turn.
        dropAfterMs = int(seconds * 1000);
    } else if (kind == QLatin1String("no-pong")) {
        noPong = true;
    } else if (kind == QLatin1String("idle")) {
        if (arg.isEmpty())
            return false;
        idleReason = arg;
    } else if (kind == QLatin1String("no-stop-answer")) {
        noStopAnswer = true;
    } else if (kind == QLatin1String("load-failed")) {
        loadFailed = true;
    } else {
        return false;
    }
    return true;
}

Receiver::Receiver(ReceiverConfig config, TlsIdentity identity, QObject *parent)
    : QTcpServer(parent), m_config(std::move(config)), m_identity(std::move(identity))
{
    // With an interval of 0 or less no timer is made, and PINGs go out only through the "ping"
    // command.
    if (m_config.pingIntervalMs > 0) {
        auto *ping = new QTimer(this);
        connect(ping, &QTimer::timeout, this, &Receiver::pingAll);
        ping->start(m_config.pingIntervalMs);
    }
}

// Each accepted socket becomes a Connection with the next id, owned through m_connections until
// its disconnected handler frees it. The server side runs TLS with the configured identity and
// does not check peers. dropAfterMs is read here, so a drop-after fault set later only reaches
// connections accepted after it.
void Receiver::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    // On failure the socket is freed and no Connection is created.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto *c = new Connection;
    c->id = m_nextConnection++;
    c->socket = socket;
    m_connections.append(c);
    socket->setLocalCertificate(m_identity.certificate);
    socket->setPrivateKey(m_identity.key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::encrypted, this, [c] { emitLine({{"event", "connected"}, {"connection", c->id}}); });
    connect(socket, &QSslSocket::readyRead, this, [this, c] { onReadyRead(c); });
    connect(socket, &QSslSocket::disconnected, this, [this, c] {
        // Only a Connection still in the list is logged and freed, so it cannot be freed twice.
        if (!m_connections.removeOne(c))
            return;
        emitLine({{"event", "disconnected"}, {"connection", c->id}});
        c->socket->deleteLater();
        delete c;
    });
    if (m_config.faults.dropAfterMs >= 0) {
        // Using the socket as context means the timer does nothing once that socket is gone.
        QTimer::singleShot(m_config.faults.dropAfterMs, socket, [this, c] { drop(c, QStringLiteral("drop-after")); });
    }
    socket->startServerEncryption();
}

// drop ignores connections that are no longer listed. It only aborts the socket and leaves removal
// and freeing to the disconnected handler.
void Receiver::drop(Connection *c, const QString &why)
{
    if (!m_connections.contains(c))
        return;
    emitLine({{"event", "drop"}, {"connection", c->id}, {"why", text(why)}});
    c->socket->abort();
}

// Bytes pile up in the connection's buffer, and each pass of the loop takes out one whole frame.
// With a prefix of 100 and 60 body bytes it waits; once 104 bytes are there it takes the body and
// removes all 104. A body that does not parse is logged and skipped, and the stream stays in step
// because its length was known.
void Receiver::onReadyRead(Connection *c)
{
    c->buffer.append(c->socket->readAll());
    while (c->buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(c->buffer.constData());
        if (length > quint32(kMaxFrame)) {
            emitLine({{"event", "bad-frame"}, {"connection", c->id}, {"why", "frame too large"}, {"length", length}});
            drop(c, QStringLiteral("frame too large"));
            return;
        }
        if (c->buffer.size() < 4 + qsizetype(length))
            return;
        const QByteArray body = c->buffer.mid(4, qsizetype(length));
        c->buffer.remove(0, 4 + qsizetype(length));
        orvo_fake_receiver::CastMessage message;
        if (!message.ParseFromArray(body.constData(), int(body.size()))) {
            emitLine({{"event", "bad-frame"}, {"connection", c->id}, {"why", "not a CastMessage"}});
            continue;
        }
        json line = {{"event", "message"},
                     {"connection", c->id},
                     {"protocol_version", int(message.protocol_version())},
                     {"source", message.source_id()},
                     {"destination", message.destination_id()},
                     {"namespace", message.namespace_()}};
        // Parsing without exceptions marks bad JSON as discarded. Bad JSON, arrays, scalars and
        // BINARY payloads are logged as raw text and never handled.
        json payload = json::parse(message.payload_utf8(), nullptr, false);
        if (message.payload_type() != orvo_fake_receiver::CastMessage::STRING || payload.is_discarded() || !payload.is_object()) {
            line["payload_text"] = message.payload_utf8();
            emitLine(line);
            continue;
        }
        line["payload"] = payload;
        emitLine(line);
        handle(c, QString::fromStdString(message.source_id()), QString::fromStdString(message.destination_id()),
               QString::fromStdString(message.namespace_()), payload);
        // handle may have removed this connection; after that c and its buffer must not be
        // touched.
        if (!m_connections.contains(c))
            return;
    }
}

// Messages that match no branch, such as a media message with no application running, are only
// logged.
void Receiver::handle(Connection *c, const QString &source, const QString &destination, const QString &ns, const json &payload)
{
    const QString type = textAt(payload, "type");
    if (ns == QLatin1String(kConnection)) {
        const bool toPlatform = destination == QLatin1String(kPlatform);
        // False when no application runs, so a CONNECT to an old transport id is ignored.
        const bool toApp = m_app && destination == m_app->transportId;
        if (type == QLatin1String("CONNECT")) {
            if (toPlatform)
                c->senders.insert(source);
            else if (toApp)
                c->toApp.insert(source);
        } else if (type == QLatin1String("CLOSE")) {
            // A CLOSE to any id other than the platform is taken as leaving the application.
            if (toPlatform)
                c->senders.remove(source);
            else
                c->toApp.remove(source);
        }
        return;
    }
    if (ns == QLatin1String(kHeartbeat)) {
        if (type == QLatin1String("PING") && !m_config.faults.noPong)
            send(c, destination, source, kHeartbeat, json{{"type", "PONG"}});
        return;
    }
    if (ns == QLatin1String(kReceiverNs) && destination == QLatin1String(kPlatform)) {
        onPlatform(c, source, payload);
        return;
    }
    if (ns == QLatin1String(kMediaNs) && m_app && destination == m_app->transportId) {
        onMedia(c, source, payload);
        return;
    }
}

// A LAUNCH while the application already runs keeps the same sessionId and transportId and only
// answers with the status. Types other than GET_STATUS, LAUNCH and STOP get INVALID_REQUEST.
void Receiver::onPlatform(Connection *c, const QString &source, const json &payload)
{
    const QString type = textAt(payload, "type");
    const qint64 requestId = requestIdOf(payload);
    if (type == QLatin1String("GET_STATUS")) {
        send(c, QString::fromLatin1(kPlatform), source, kReceiverNs, receiverStatus(requestId));
    } else if (type == QLatin1String("LAUNCH")) {
        // The sender gets no answer at all; only the log shows the request was seen.
        if (m_config.faults.noLaunchAnswer) {
            emitLine({{"event", "fault"}, {"fault", "no-launch-answer"}});
            return;
        }
        if (textAt(payload, "appId") != QLatin1String(kDefaultMediaReceiver)) {
            send(c, QString::fromLatin1(kPlatform), source, kReceiverNs,
                 json{{"type", "LAUNCH_ERROR"}, {"requestId", requestId}, {"reason", "NOT_FOUND"}});
            return;
        }
        if (!m_app)
            startApp();
        send(c, QString::fromLatin1(kPlatform), source, kReceiverNs, receiverStatus(requestId));
    } else if (type == QLatin1String("STOP")) {
        if (m_config.faults.noStopAnswer) {
            emitLine({{"event", "fault"}, {"fault", "no-stop-answer"}});
            return;
        }
        stopApp(c, source, requestId);
    } else {
        send(c, QString::fromLatin1(kPlatform), source, kReceiverNs,
             json{{"type", "INVALID_REQUEST"}, {"requestId", requestId}, {"reason", "INVALID_COMMAND"}});
    }
}

// Each launch gets a new UUID session and the next transport number: web-1, then web-2 after a
// stop and a new launch. Any media of the previous session is dropped.
void Receiver::startApp()
{
    const int n = m_nextApp++;
    m_app = App{QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("web-%1").arg(n)};
    m_media.reset();
    emitLine({{"event", "app-started"}, {"sessionId", text(m_app->sessionId)}, {"transportId", text(m_app->transportId)}});
}

// requester is null when the stdin command stops the application. The App is copied before reset
// because its transportId is still needed for the CLOSE messages. Every platform sender gets a
// status without applications; only the requester's copy carries its requestId. Every application
// sender gets a CLOSE, and toApp is emptied so no later media broadcast reaches them.
void Receiver::stopApp(Connection *requester, const QString &source, qint64 requestId)
{
    if (!m_app) {
        if (requester)
            send(requester, QString::fromLatin1(kPlatform), source, kReceiverNs, receiverStatus(requestId));
        return;
    }
    const App app = *m_app;
    m_app.reset();
    m_media.reset();
    emitLine({{"event", "app-stopped"}, {"sessionId", text(app.sessionId)}});
    for (Connection *c : std::as_const(m_connections)) {
        for (const QString &sender : std::as_const(c->senders)) {
            const bool answer = c == requester && sender == source;
            send(c, QString::fromLatin1(kPlatform), sender, kReceiverNs, receiverStatus(answer ? requestId : 0));
        }
        for (const QString &sender : std::as_const(c->toApp))
            send(c, app.transportId, sender, kConnection, json{{"type", "CLOSE"}});
        c->toApp.clear();
    }
}

// Only LOAD and GET_STATUS work without a media session. Other commands need the current
// mediaSessionId: PLAY with 2 while 3 is current gets INVALID_MEDIA_SESSION_ID.
void Receiver::onMedia(Connection *c, const QString &source, const json &payload)
{
    const QString type = textAt(payload, "type");
    const qint64 requestId = requestIdOf(payload);
    if (type == QLatin1String("LOAD")) {
        load(c, source, payload);
        return;
    }
    if (type == QLatin1String("GET_STATUS")) {
        send(c, m_app->transportId, source, kMediaNs, mediaStatus(requestId));
        return;
    }
    const auto invalid = [&](const char *reason) {
        send(c, m_app->transportId, source, kMediaNs, json{{"type", "INVALID_REQUEST"}, {"requestId", requestId}, {"reason", reason}});
    };
    const auto id = payload.find("mediaSessionId");
    if (!m_media || id == payload.end() || !id->is_number_integer() || id->get<qint64>() != m_media->mediaSessionId) {
        invalid("INVALID_MEDIA_SESSION_ID");
        return;
    }
    if (type == QLatin1String("PLAY"))
        setMediaState(QStringLiteral("PLAYING"), {}, c, source, requestId);
    else if (type == QLatin1String("PAUSE"))
        setMediaState(QStringLiteral("PAUSED"), {}, c, source, requestId);
    else if (type == QLatin1String("STOP")) {
        // The IDLE CANCELLED status goes out first; the session is cleared after, so later
        // GET_STATUS shows an empty list.
        setMediaState(QStringLiteral("IDLE"), QStringLiteral("CANCELLED"), c, source, requestId);
        m_media.reset();
    } else
        invalid("INVALID_COMMAND");
}

void Receiver::load(Connection *c, const QString &source, const json &payload)
{
    const auto media = payload.find("media");
    const qint64 requestId = requestIdOf(payload);
    // A LOAD without a media object or a contentId fails here, and so does every LOAD under the
    // load-failed fault; nothing else changes.
    if (m_config.faults.loadFailed || media == payload.end() || !media->is_object() || textAt(*media, "contentId").isEmpty()) {
        send(c, m_app->transportId, source, kMediaNs, json{{"type", "LOAD_FAILED"}, {"requestId", requestId}});
        return;
    }
    // A new LOAD interrupts what played.
    if (m_media && m_media->playerState != QLatin1String("IDLE"))
        setMediaState(QStringLiteral("IDLE"), QStringLiteral("INTERRUPTED"));
    // The session id grows with each LOAD, and the sender's media object is echoed back in every
    // MEDIA_STATUS.
    m_media = Media{m_nextMediaSession++, QString(), QString(), *media};
    // The requester gets BUFFERING with its requestId, ahead of the probe result.
    setMediaState(QStringLiteral("BUFFERING"), {}, c, source, requestId);

    // contentUrl wins when present; otherwise contentId is fetched.
    const QString address = textAt(*media, "contentUrl").isEmpty() ? textAt(*media, "contentId") : textAt(*media, "contentUrl");
    const qint64 session = m_media->mediaSessionId;
    // A sender may name request headers the stream wants (customData.headers).
    QMap<QString, QString> headers;
    if (const auto custom = media->find("customData"); custom != media->end() && custom->is_object()) {
        if (const auto h = custom->find("headers"); h != custom->end() && h->is_object()) {
            for (const auto &[name, value] : h->items()) {
                // Only string values are kept; other header values are dropped.
                if (value.is_string())
                    headers.insert(QString::fromStdString(name), QString::fromStdString(value.get<std::string>()));
            }
        }
    }
    // The fetch line is logged even for a stale answer. The state changes only if this LOAD's
    // session is still current, since a later LOAD or STOP may have replaced it. A failed probe
    // ends as IDLE ERROR, the idle fault gives IDLE with its reason, and otherwise the media moves
    // to PLAYING.
    m_probe.probe(QUrl(address), headers, [this, session, address](bool ok, const QString &detail) {
        emitLine({{"event", "fetch"}, {"url", text(address)}, {"ok", ok}, {"detail", text(detail)}});
        if (!m_media || m_media->mediaSessionId != session)
            return;
        if (!ok)
            setMediaState(QStringLiteral("IDLE"), QStringLiteral("ERROR"));
        else if (!m_config.faults.idleReason.isEmpty())
            setMediaState(QStringLiteral("IDLE"), m_config.faults.idleReason);
        else
            setMediaState(QStringLiteral("PLAYING"), {});
    });
}

// Does nothing without both a media session and an application. Every application sender on every
// connection gets the new status; only the requester's copy carries requestId. With the default
// arguments it is a plain broadcast with requestId 0.
void Receiver::setMediaState(const QString &state, const QString &idleReason, Connection *to, const QString &toSource,
                             qint64 requestId)
{
    if (!m_media || !m_app)
        return;
    m_media->playerState = state;
    m_media->idleReason = idleReason;
    emitLine({{"event", "media-state"}, {"playerState", text(state)}, {"idleReason", text(idleReason)},
              {"mediaSessionId", m_media->mediaSessionId}});
    for (Connection *c : std::as_const(m_connections)) {
        for (const QString &sender : std::as_const(c->toApp)) {
            const bool answer = c == to && sender == toSource;
            send(c, m_app->transportId, sender, kMediaNs, mediaStatus(answer ? requestId : 0));
        }
    }
    // The requester may not have CONNECTed to the application: it still
    // gets its answer.
    if (to && !to->toApp.contains(toSource) && m_connections.contains(to))
        send(to, m_app->transportId, toSource, kMediaNs, mediaStatus(requestId));
}

// Volume is fixed. The applications key appears only while the application runs, so a status after
// a stop has no applications.
json Receiver::receiverStatus(qint64 requestId) const
{
    json status = {{"volume", {{"level", 1.0}, {"muted", false}}}};
    if (m_app) {
        status["applications"] = json::array({{{"appId", kDefaultMediaReceiver},
                                               {"displayName", "Default Media Receiver"},
                                               {"sessionId", text(m_app->sessionId)},
                                               {"transportId", text(m_app->transportId)},
                                               {"statusText", "Ready To Cast"},
                                               {"namespaces", json::array({{{"name", kMediaNs}}})}}});
    }
    return {{"type", "RECEIVER_STATUS"}, {"requestId", requestId}, {"status", status}};
}

// Without media the status list is empty. currentTime is always 0, and idleReason appears only
// when it is set.
json Receiver::mediaStatus(qint64 requestId) const
{
    json list = json::array();
    if (m_media) {
        json entry = {{"mediaSessionId", m_media->mediaSessionId},
                      {"playerState", text(m_media->playerState)},
                      {"currentTime", 0},
                      {"playbackRate", 1},
                      {"supportedMediaCommands", 1},
                      {"volume", {{"level", 1.0}, {"muted", false}}},
                      {"media", m_media->media}};
        if (!m_media->idleReason.isEmpty())
            entry["idleReason"] = text(m_media->idleReason);
        list.push_back(entry);
    }
    return {{"type", "MEDIA_STATUS"}, {"requestId", requestId}, {"status", list}};
}

void Receiver::send(Connection *c, const QString &source, const QString &destination, const char *ns, const json &payload)
{
    // dump() makes compact JSON text, which becomes the STRING payload of a framed message.
    sendRaw(c, frameOf(messageOf(source, destination, ns, payload.dump())));
}

void Receiver::sendRaw(Connection *c, const QByteArray &bytes)
{
    // Bytes for an unlisted connection, or for one whose TLS handshake has not finished, are
    // dropped without notice.
    if (m_connections.contains(c) && c->socket->isEncrypted())
        c->socket->write(bytes);
}

void Receiver::pingAll()
{
    // The no-pong fault silences this side's PINGs too, so the receiver seems hung and not just
    // deaf.
    if (m_config.faults.noPong)
        return;
    for (Connection *c : std::as_const(m_connections)) {
        for (const QString &sender : std::as_const(c->senders))
            send(c, QString::fromLatin1(kPlatform), sender, kHeartbeat, json{{"type", "PING"}});
    }
}

// Each kind writes one set of malformed or unexpected frames to this connection. Messages come
// from the transport id while the application runs, otherwise from the platform id.
void Receiver::sendBad(Connection *c, const QString &kind)
{
    // To the first sender of the connection (or everyone, "*").
    const QString to = c->senders.isEmpty() ? QStringLiteral("*") : *c->senders.cbegin();
    const QString app = m_app ? m_app->transportId : QString::fromLatin1(kPlatform);
    const auto raw = [&](const char *ns, const std::string &payload) {
        sendRaw(c, frameOf(messageOf(app, to, ns, payload)));
    };
    if (kind == QLatin1String("oversized")) {
        QByteArray frame(4, Qt::Uninitialized);
        // The prefix announces 65537 bytes, one over the limit, but only 1024 bytes follow.
        qToBigEndian(quint32(kMaxFrame + 1), frame.data());
        frame.append(QByteArray(1024, 'x'));
        sendRaw(c, frame);
    } else if (kind == QLatin1String("truncated") || kind == QLatin1String("partial")) {
        // Half of a valid frame. "truncated" flushes and then closes, so the rest never comes;
        // "partial" leaves the connection open, so the next frame's bytes land after the half.
        const QByteArray whole = frameOf(messageOf(app, to, kMediaNs, mediaStatus(0).dump()));
        sendRaw(c, whole.left(whole.size() / 2));
        if (kind == QLatin1String("truncated")) {
            c->socket->flush();
            c->socket->disconnectFromHost();
        }
    } else if (kind == QLatin1String("garbage")) {
        QByteArray frame(4, Qt::Uninitialized);
        // The length prefix is right, but the body is 200 bytes of 0xFF.
        const QByteArray body(200, char(0xFF));
        qToBigEndian(quint32(body.size()), frame.data());
        sendRaw(c, frame + body);
    } else if (kind == QLatin1String("missing-fields")) {
        // protocol_version, destination and payload_type are left unset. SerializePartialAsString
        // writes the message without the check that required fields are set.
        orvo_fake_receiver::CastMessage m;
        m.set_source_id(text(app));
        m.set_namespace_(kMediaNs);
        m.set_payload_utf8(R"({"type":"MEDIA_STATUS","status":[]})");
        const std::string body = m.SerializePartialAsString();
        QByteArray frame(4, Qt::Uninitialized);
        qToBigEndian(quint32(body.size()), frame.data());
        sendRaw(c, frame + QByteArray(body.data(), qsizetype(body.size())));
    } else if (kind == QLatin1String("not-json")) {
        raw(kMediaNs, "this is not JSON {");
        raw(kMediaNs, "\xC3\x28 invalid UTF-8");
        // Valid JSON, but an array instead of an object.
        raw(kMediaNs, "[\"MEDIA_STATUS\"]");
    } else if (kind == QLatin1String("unknown-type")) {
        // An unknown type, a missing type and a non-string type; the last frame uses the receiver
        // namespace from the platform id.
        raw(kMediaNs, R"({"type":"SURPRISE","requestId":0})");
        raw(kMediaNs, R"({"requestId":0})");
        raw(kMediaNs, R"({"type":42})");
        sendRaw(c, frameOf(messageOf(QString::fromLatin1(kPlatform), to, kReceiverNs, R"({"type":"SURPRISE"})")));
    } else if (kind == QLatin1String("unknown-namespace")) {
        raw("urn:x-cast:com.example.unknown", R"({"type":"MEDIA_STATUS","status":[]})");
    } else if (kind == QLatin1String("binary")) {
        orvo_fake_receiver::CastMessage m = messageOf(app, to, kMediaNs, std::string());
        m.clear_payload_utf8();
        m.set_payload_type(orvo_fake_receiver::CastMessage::BINARY);
        m.set_payload_binary(std::string("\x00\x01\x02", 3));
        sendRaw(c, frameOf(m));
    } else if (kind == QLatin1String("deep-json")) {
        // 30000 opening brackets followed by 30000 closing ones, as the status value.
        const int levels = 30000;
        raw(kMediaNs, R"({"type":"MEDIA_STATUS","status":)" + std::string(levels, '[') + std::string(levels, ']') + "}");
    } else if (kind == QLatin1String("wrong-shapes")) {
        // Each payload has a known type but fields of the wrong JSON type, or integers out of
        // range.
        for (const char *payload : {
                 R"({"type":"MEDIA_STATUS","status":"PLAYING"})",
                 R"({"type":"MEDIA_STATUS","status":[5]})",
                 R"({"type":"MEDIA_STATUS","status":[{"mediaSessionId":"x","playerState":7}]})",
                 R"({"type":"MEDIA_STATUS","requestId":"1","status":[{"mediaSessionId":1e300}]})",
                 R"({"type":"MEDIA_STATUS","requestId":18446744073709551615,"status":{}})",
                 R"({"type":"MEDIA_STATUS","requestId":-1})",
                 R"({"type":"LOAD_FAILED","requestId":null})",
             })
            raw(kMediaNs, payload);
        for (const char *payload : {
                 R"({"type":"RECEIVER_STATUS","status":[]})",
                 R"({"type":"RECEIVER_STATUS","status":{"applications":"none"}})",
                 R"({"type":"RECEIVER_STATUS","requestId":{},"status":5})",
                 R"({"type":"LAUNCH_ERROR","requestId":9999})",
             })
            sendRaw(c, frameOf(messageOf(QString::fromLatin1(kPlatform), to, kReceiverNs, payload)));
        // Still the current status, so the sender sees the application alive.
        sendRaw(c, frameOf(messageOf(QString::fromLatin1(kPlatform), to, kReceiverNs, receiverStatus(0).dump())));
    }
}

// The verb is the text before the first space and the rest, trimmed, is the argument: "fault
// drop-after:2" passes "drop-after:2" to Faults::apply.
bool Receiver::command(const QString &line)
{
    const QString verb = line.section(u' ', 0, 0);
    const QString arg = line.section(u' ', 1).trimmed();
    if (verb == QLatin1String("fault")) {
        return m_config.faults.apply(arg);
    }
    if (verb == QLatin1String("send")) {
        static const QStringList kinds = {QStringLiteral("oversized"), QStringLiteral("truncated"), QStringLiteral("partial"),
                                          QStringLiteral("garbage"), QStringLiteral("missing-fields"), QStringLiteral("not-json"),
                                          QStringLiteral("unknown-type"), QStringLiteral("unknown-namespace"),
                                          QStringLiteral("binary"), QStringLiteral("deep-json"), QStringLiteral("wrong-shapes")};
        if (!kinds.contains(arg))
            return false;
        // The loops run over a copy because a disconnect can remove connections from m_connections
        // during the loop.
        const QList<Connection *> all = m_connections;
        for (Connection *c : all)
            sendBad(c, arg);
        return true;
    }
    if (verb == QLatin1String("ping")) {
        pingAll();
        return true;
    }
    if (verb == QLatin1String("drop")) {
        const QList<Connection *> all = m_connections;
        for (Connection *c : all)
            drop(c, QStringLiteral("command"));
        return true;
    }
    if (verb == QLatin1String("stop-app")) {
        // No requester, so every sender gets receiver status with requestId 0.
        stopApp(nullptr, {}, 0);
        return true;
    }
    if (verb == QLatin1String("media-idle")) {
        // Needs both a reason and a current media session; the IDLE status goes to every
        // application sender with requestId 0.
        if (arg.isEmpty() || !m_media)
            return false;
        setMediaState(QStringLiteral("IDLE"), arg);
        return true;
    }
    return false;
}

} // namespace fake_receiver
