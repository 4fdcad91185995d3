#pragma once
// One TLS connection to a Cast receiver: the frames, the virtual connections
// opened on it and the heartbeat that tells a live receiver from a dead one.
// Everything runs on the thread that owns it; every time rule goes through
// the injected scheduler.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include "core/platform/scheduler.h"
#include "features/player/data/cast/cast_message.h"

class QSslSocket;

namespace orvo {

namespace castns {
inline constexpr const char *kConnection = "urn:x-cast:com.google.cast.tp.connection";
inline constexpr const char *kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";
inline constexpr const char *kReceiver = "urn:x-cast:com.google.cast.receiver";
inline constexpr const char *kMedia = "urn:x-cast:com.google.cast.media";
// The receiver's platform end point, always there.
inline constexpr const char *kPlatform = "receiver-0";
} // namespace castns

struct CastChannelTiming {
    int connectLimitMs = 10000; // TCP + TLS + the first CONNECT
    int pingIntervalMs = 5000;
    int silenceLimitMs = 15000; // no message for this long: the receiver is gone
};

class CastChannel : public QObject
{
    Q_OBJECT
public:
    enum class End { ConnectFailed, Closed, HeartbeatLost, BadFrame };
    Q_ENUM(End)

    CastChannel(Scheduler &scheduler, const QString &senderId, CastChannelTiming timing = {}, QObject *parent = nullptr);
    ~CastChannel() override;

    // Connects with TLS and opens the virtual connection to the platform;
    // then emits opened(), or ended(ConnectFailed, ...).
    void open(const QString &host, quint16 port);
    bool isOpen() const { return m_opened && !m_ended; }

    // Opens a virtual connection to `destination` (an application's
    // transport id). Idempotent.
    void connectTo(const QString &destination);
    // Sends one JSON message; false when the channel is not open or the
    // message does not fit in a frame.
    bool send(const QString &destination, const char *nameSpace, const nlohmann::json &payload);

    // Closes every virtual connection and the socket. Emits nothing: the
    // caller asked for it.
    void close();

    // Logs why a message from the receiver was set aside; after a few such
    // lines it says so once and goes quiet (a broken receiver can send many).
    void noteIgnored(const QString &why);

signals:
    void opened();
    // A JSON object with a text "type", addressed to this sender.
    void received(const QString &source, const QString &nameSpace, const nlohmann::json &payload);
    // Emitted once, for an end the caller did not ask for.
    void ended(orvo::CastChannel::End why, const QString &detail);

private:
    void onEncrypted();
    void onReadyRead();
    void onSocketGone(const QString &detail);
    bool dispatch(const QByteArray &frame); // false when the channel ended meanwhile
    void schedulePing();
    void scheduleSilenceCheck();
    void finish(End why, const QString &detail);
    void stopTimers();
    bool sendRaw(const QString &destination, const char *nameSpace, const std::string &payload);

    Scheduler &m_scheduler;
    const QString m_senderId;
    const CastChannelTiming m_timing;
    QSslSocket *m_socket = nullptr;
    CastFrameReader m_reader;
    QStringList m_virtual; // destinations CONNECTed, in order
    bool m_opened = false;
    bool m_ended = false;
    qint64 m_lastReceivedMs = 0;
    Scheduler::TimerId m_connectTimer = 0;
    Scheduler::TimerId m_pingTimer = 0;
    Scheduler::TimerId m_silenceTimer = 0;
    int m_ignoredLogged = 0;
};

// A peer's text made safe for one log line: control characters dropped,
// cut to `max` characters.
QString castPrintable(const QString &text, int max = 60);

} // namespace orvo
