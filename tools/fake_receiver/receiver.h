#pragma once
// The local Cast receiver: TLS on one port, the platform end point
// "receiver-0" with the default media receiver application, the media
// namespace, heartbeats, and faults on demand. Every message received is
// printed as one JSON line on standard output.
#include "media_probe.h"
#include "tls_identity.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QTcpServer>
#include <nlohmann/json.hpp>
#include <optional>

class QSslSocket;

namespace fake_receiver {

struct Faults {
    bool noLaunchAnswer = false;
    int dropAfterMs = -1; // close each connection this long after it opened
    bool noPong = false;   // no PONG and no PING: a receiver that hung
    QString idleReason;    // a LOAD ends IDLE with this reason instead of PLAYING
    bool noStopAnswer = false; // the application's STOP is never answered
    bool loadFailed = false;   // every LOAD is answered LOAD_FAILED

    // "no-launch-answer", "drop-after:SECONDS", "no-pong", "idle:REASON",
    // "no-stop-answer", "load-failed", "none" (clears every fault). False
    // when unknown.
    bool apply(const QString &fault);
};

struct ReceiverConfig {
    QString friendlyName;
    QString model;
    QString id;
    int pingIntervalMs = 5000;
    Faults faults;
};

// Prints one JSON object as a line, with the monotonic clock in µs.
void emitLine(nlohmann::json line);

class Receiver : public QTcpServer
{
    Q_OBJECT
public:
    Receiver(ReceiverConfig config, TlsIdentity identity, QObject *parent = nullptr);

    // A line from standard input: "fault F", "send KIND", "drop",
    // "stop-app", "media-idle REASON". False when not understood.
    bool command(const QString &line);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection {
        int id = 0;
        QSslSocket *socket = nullptr;
        QByteArray buffer;
        QSet<QString> senders;   // source ids that CONNECTed to receiver-0
        QSet<QString> toApp;     // source ids that CONNECTed to the transport
    };
    struct App {
        QString sessionId;
        QString transportId;
    };
    struct Media {
        qint64 mediaSessionId = 0;
        QString playerState;
        QString idleReason;
        nlohmann::json media;
    };

    void onReadyRead(Connection *c);
    void handle(Connection *c, const QString &source, const QString &destination, const QString &ns, const nlohmann::json &payload);
    void onPlatform(Connection *c, const QString &source, const nlohmann::json &payload);
    void onMedia(Connection *c, const QString &source, const nlohmann::json &payload);
    void startApp();
    void stopApp(Connection *requester, const QString &source, qint64 requestId);
    void load(Connection *c, const QString &source, const nlohmann::json &payload);
    void setMediaState(const QString &state, const QString &idleReason, Connection *to = nullptr,
                       const QString &toSource = {}, qint64 requestId = 0);

    nlohmann::json receiverStatus(qint64 requestId) const;
    nlohmann::json mediaStatus(qint64 requestId) const;
    void send(Connection *c, const QString &source, const QString &destination, const char *ns, const nlohmann::json &payload);
    void sendRaw(Connection *c, const QByteArray &bytes);
    void sendBad(Connection *c, const QString &kind);
    void drop(Connection *c, const QString &why);
    void pingAll();

    ReceiverConfig m_config;
    TlsIdentity m_identity;
    MediaProbe m_probe;
    QList<Connection *> m_connections;
    int m_nextConnection = 1;
    std::optional<App> m_app;
    int m_nextApp = 1;
    std::optional<Media> m_media;
    qint64 m_nextMediaSession = 1;
};

} // namespace fake_receiver
