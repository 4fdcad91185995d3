/*
 * Drives one TLS connection to a Cast receiver. open() starts the connection; onEncrypted() then
 * marks it open, CONNECTs to the platform end point and starts the ping and silence timers.
 * Incoming bytes go from onReadyRead() through the frame reader to dispatch(), which answers
 * heartbeat PINGs itself and emits everything else addressed to this sender. The m_opened and
 * m_ended flags gate every entry point. finish() ends the channel on errors, timeouts or bad
 * frames and emits ended() once, while close() ends it quietly after sending CLOSE for each
 * virtual connection. Both disconnect the socket from this object before letting it go.
 */
#include "features/player/data/cast/cast_channel.h"

#include "core/platform/log.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace orvo {

namespace {
// Ten reasons are logged; the eleventh ignored message logs the going-quiet line instead, and
// later ones log nothing.
constexpr int kMaxIgnoredLogged = 10;
// How long close() lets the socket flush its CLOSE frames and shut down before it is aborted.
constexpr int kCloseFlushLimitMs = 1000;
} // namespace

// Kept characters are counted, not input ones. With max 60, once 60 characters are kept, any
// further input character, even one that would be dropped, ends the text with a single ellipsis,
// so the result is at most max + 1 characters.
QString castPrintable(const QString &text, int max)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), max));
    for (const QChar c : text) {
        if (out.size() >= max) {
            out += QStringLiteral("…");
            break;
        }
        if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format
            && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            out += c;
    }
    return out;
}

CastChannel::CastChannel(Scheduler &scheduler, const QString &senderId, CastChannelTiming timing, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_senderId(senderId), m_timing(timing)
{
}

// The socket is disconnected from this object before the abort, so the abort's disconnected and
// error signals never call back into a channel being destroyed.
CastChannel::~CastChannel()
{
    stopTimers();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void CastChannel::open(const QString &host, quint16 port)
{
    // A channel is used once: after a socket exists or the channel has ended, further opens do
    // nothing.
    if (m_socket || m_ended)
        return;
    m_socket = new QSslSocket;
    // Receivers present self-signed certificates and there is no authority to
    // check them against, so the peer's certificate is accepted as it is.
    QSslConfiguration config = m_socket->sslConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_socket->setSslConfiguration(config);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // A receiver that floods is held back by TCP rather than by our memory.
    m_socket->setReadBufferSize(4 * kCastMaxFrameBytes);
    connect(m_socket, &QSslSocket::encrypted, this, &CastChannel::onEncrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &CastChannel::onReadyRead);
    // Both the peer closing and a socket error lead to onSocketGone, whose m_ended check makes
    // whichever comes second a no-op.
    connect(m_socket, &QSslSocket::disconnected, this, [this] { onSocketGone(QStringLiteral("el receptor cerró la conexión")); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        onSocketGone(m_socket ? m_socket->errorString() : QString());
    });
    // onEncrypted cancels this timer, so it ends the channel only when the handshake never
    // completed.
    m_connectTimer = m_scheduler.singleShot(m_timing.connectLimitMs, this, [this] {
        m_connectTimer = 0;
        if (!m_opened)
            finish(End::ConnectFailed, QStringLiteral("tiempo de conexión agotado"));
    });
    m_socket->connectToHostEncrypted(host, port);
}

void CastChannel::onEncrypted()
{
    if (m_ended)
        return;
    m_opened = true;
    m_scheduler.cancel(m_connectTimer);
    m_connectTimer = 0;
    // Starting the silence clock here means a receiver that never sends anything is declared lost
    // silenceLimitMs after the handshake.
    m_lastReceivedMs = m_scheduler.nowMs();
    connectTo(QString::fromLatin1(castns::kPlatform));
    schedulePing();
    scheduleSilenceCheck();
    emit opened();
}

void CastChannel::connectTo(const QString &destination)
{
    if (!isOpen() || m_virtual.contains(destination))
        return;
    // A destination is recorded only when its whole CONNECT frame was queued, so close() sends
    // CLOSE only for connections recorded here.
    if (sendRaw(destination, castns::kConnection, R"({"type":"CONNECT"})"))
        m_virtual.append(destination);
}

bool CastChannel::send(const QString &destination, const char *nameSpace, const nlohmann::json &payload)
{
    if (!isOpen())
        return false;
    return sendRaw(destination, nameSpace, payload.dump());
}

bool CastChannel::sendRaw(const QString &destination, const char *nameSpace, const std::string &payload)
{
    CastMessage message;
    message.sourceId = m_senderId.toStdString();
    message.destinationId = destination.toStdString();
    message.nameSpace = nameSpace;
    message.payloadType = CastMessage::String;
    message.payloadUtf8 = payload;
    const QByteArray frame = encodeCastFrame(message);
    if (frame.isEmpty()) {
        log(QStringLiteral("[CAST] Mensaje demasiado grande para enviarlo (%1 bytes)").arg(payload.size()));
        return false;
    }
    // True only when the socket accepted the whole frame; a partial write or a missing socket
    // counts as failure.
    return m_socket && m_socket->write(frame) == frame.size();
}

void CastChannel::close()
{
    if (m_ended)
        return;
    // Set first, so finish() and every handler return early from now on and ended() is never
    // emitted for a close the caller asked for.
    m_ended = true;
    stopTimers();
    if (!m_socket)
        return;
    QSslSocket *socket = m_socket;
    m_socket = nullptr;
    // From here the socket's signals no longer reach this channel, and the socket is deleted later
    // through deleteLater.
    socket->disconnect(this);
    if (m_opened && socket->state() == QAbstractSocket::ConnectedState) {
        // Last opened first: the application's connection, then the platform.
        for (auto it = m_virtual.crbegin(); it != m_virtual.crend(); ++it) {
            CastMessage message;
            message.sourceId = m_senderId.toStdString();
            message.destinationId = it->toStdString();
            message.nameSpace = castns::kConnection;
            message.payloadUtf8 = R"({"type":"CLOSE"})";
            socket->write(encodeCastFrame(message));
        }
    }
    m_virtual.clear();
    // The socket flushes what is queued, then goes; a receiver that does not
    // let it go is cut off.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // The timer uses the socket as its context, so it does not fire if the socket disconnected and
    // was deleted first.
    QTimer::singleShot(kCloseFlushLimitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
}

void CastChannel::onSocketGone(const QString &detail)
{
    if (m_ended)
        return;
    // Before the handshake finished, a lost socket is a failed connect; after it, a closed
    // channel.
    finish(m_opened ? End::Closed : End::ConnectFailed, detail);
}

void CastChannel::onReadyRead()
{
    if (!m_socket || m_ended)
        return;
    m_reader.append(m_socket->readAll());
    QByteArray frame;
    for (;;) {
        switch (m_reader.next(&frame)) {
        case CastFrameReader::Status::NeedMore:
            return;
        case CastFrameReader::Status::TooLarge:
            finish(End::BadFrame, QStringLiteral("trama de más de %1 bytes").arg(kCastMaxFrameBytes));
            return;
        case CastFrameReader::Status::Frame:
            // Stops without touching members when dispatch reports the channel ended during the
            // received() emit.
            if (!dispatch(frame))
                return;
            break;
        }
    }
}

// Stamps the receipt time before decoding, so even a frame that is then ignored keeps the silence
// check from ending the channel. Returns false only when a slot connected to received() closed or
// deleted the channel, which the QPointer and m_ended checks detect.
bool CastChannel::dispatch(const QByteArray &frame)
{
    // Any well-framed message shows the receiver is alive.
    m_lastReceivedMs = m_scheduler.nowMs();
    QString why;
    const std::optional<CastMessage> message = decodeCastMessage(std::string_view(frame.constData(), size_t(frame.size())), &why);
    if (!message) {
        noteIgnored(QStringLiteral("no es un mensaje Cast (%1)").arg(why));
        return true;
    }
    const QString destination = QString::fromStdString(message->destinationId);
    // Messages for another sender are dropped without a log line; only this sender id and the
    // broadcast '*' pass.
    if (destination != m_senderId && destination != QLatin1String("*"))
        return true;
    if (message->payloadType != CastMessage::String || !message->payloadUtf8) {
        noteIgnored(QStringLiteral("contenido binario"));
        return true;
    }
    std::optional<nlohmann::json> payload = parseCastPayload(*message->payloadUtf8, &why);
    if (!payload) {
        noteIgnored(why);
        return true;
    }
    const auto type = payload->find("type");
    if (type == payload->end() || !type->is_string()) {
        noteIgnored(QStringLiteral("sin tipo"));
        return true;
    }
    const QString source = QString::fromStdString(message->sourceId);
    // Heartbeat traffic never reaches received(): a PING is answered with a PONG to its source and
    // any other heartbeat message is dropped.
    if (message->nameSpace == castns::kHeartbeat) {
        if (type->get_ref<const std::string &>() == "PING")
            sendRaw(source, castns::kHeartbeat, R"({"type":"PONG"})");
        return true;
    }
    QPointer<CastChannel> self(this);
    emit received(source, QString::fromStdString(message->nameSpace), *payload);
    return self && !m_ended;
}

void CastChannel::schedulePing()
{
    // Each PING arms the next one, so pings stop once the channel is no longer open or the timer
    // is cancelled.
    m_pingTimer = m_scheduler.singleShot(m_timing.pingIntervalMs, this, [this] {
        m_pingTimer = 0;
        if (!isOpen())
            return;
        sendRaw(QString::fromLatin1(castns::kPlatform), castns::kHeartbeat, R"({"type":"PING"})");
        schedulePing();
    });
}

void CastChannel::scheduleSilenceCheck()
{
    // One timer, moved only when it fires: messages just stamp the time.
    const qint64 due = m_lastReceivedMs + m_timing.silenceLimitMs - m_scheduler.nowMs();
    // With the defaults, opened at 0 and a message at 10000 ms, the timer fires at 15000 and finds
    // only 5000 ms of silence. It rearms for 10000 + 15000 - 15000 = 10000 ms and fires at 25000;
    // if no message came since, it ends the channel there.
    m_silenceTimer = m_scheduler.singleShot(int(qMax<qint64>(0, due)), this, [this] {
        m_silenceTimer = 0;
        if (!isOpen())
            return;
        if (m_scheduler.nowMs() - m_lastReceivedMs >= m_timing.silenceLimitMs) {
            finish(End::HeartbeatLost, QStringLiteral("el receptor no responde desde hace %1 s").arg(m_timing.silenceLimitMs / 1000));
            return;
        }
        scheduleSilenceCheck();
    });
}

void CastChannel::finish(End why, const QString &detail)
{
    // Runs at most once; unlike close() it sends no CLOSE frames and aborts the socket at once.
    if (m_ended)
        return;
    m_ended = true;
    stopTimers();
    if (m_socket) {
        QSslSocket *socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_virtual.clear();
    emit ended(why, detail);
}

void CastChannel::stopTimers()
{
    // Only nonzero ids are cancelled, since zero means no timer, and all three are left at zero.
    for (Scheduler::TimerId *id : {&m_connectTimer, &m_pingTimer, &m_silenceTimer}) {
        if (*id)
            m_scheduler.cancel(*id);
        *id = 0;
    }
}

void CastChannel::noteIgnored(const QString &why)
{
    if (m_ignoredLogged > kMaxIgnoredLogged)
        return;
    if (++m_ignoredLogged > kMaxIgnoredLogged)
        log(QStringLiteral("[CAST] Más mensajes ignorados del receptor; no se registrarán"));
    else
        log(QStringLiteral("[CAST] Mensaje del receptor ignorado: ") + castPrintable(why));
}

} // namespace orvo
