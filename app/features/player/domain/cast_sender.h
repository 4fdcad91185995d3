#pragma once
// The Google Cast sender client as the player uses it. The desktop build
// speaks the Cast protocol itself (CastV2Sender).
#include "features/player/domain/cast_result.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace orvo {

struct CastDevice {
    QString friendlyName;
    std::optional<QString> modelName;
    QString id;
};

enum class CastConnectionState { Disconnected, Connecting, Connected, Disconnecting };

struct CastSession {
    CastConnectionState state = CastConnectionState::Disconnected;
    CastDevice device;
};

enum class CastPlayerState { Unknown, Idle, Playing, Paused, Buffering, Loading };

struct CastMediaStatus {
    CastPlayerState playerState = CastPlayerState::Unknown;
    QString idleReason;
};

struct CastMediaInfo {
    QString contentId;
    QString streamType = QStringLiteral("live");
    QString contentType = QStringLiteral("application/x-mpegurl");
    QUrl contentUrl;
    bool hasMetadata = false;
    QString title;
    QString subtitle;
    QString releaseDate; // ISO date, "2020-01-01"
    // Request headers a playlist gives its channel; the receiver is asked to
    // send them when it fetches the stream (the LOAD's customData.headers).
    QMap<QString, QString> headers;
};

// Completion of a Cast command.
using CastDone = std::function<void(const CastResult &result)>;

class CastSender : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CastSender() override = default;

    virtual void startDiscovery() = 0;
    virtual void stopDiscovery() = 0;
    virtual QList<CastDevice> devices() const = 0;
    virtual std::optional<CastSession> currentSession() const = 0;
    virtual std::optional<CastMediaStatus> mediaStatus() const = 0;

    // Every completion runs on a later turn of the event loop, and not at
    // all once `context` is gone.
    virtual void startSession(const CastDevice &device, QObject *context, CastDone done) = 0;
    // Done when a session was ended; NoSession when there was none.
    virtual void endSession(QObject *context, CastDone done) = 0;
    // The receiver's player is closed too: done when the receiver confirmed
    // it, NoAnswer when the session ended without that confirmation.
    virtual void endSessionAndStopCasting(QObject *context, CastDone done) = 0;
    virtual void loadMedia(const CastMediaInfo &info, QObject *context, CastDone done) = 0;
    virtual void play(QObject *context, CastDone done) = 0;
    virtual void pause(QObject *context, CastDone done) = 0;
    virtual void stopMedia(QObject *context, CastDone done) = 0;

    // The casting panel's stop button asked for the session's end; the next
    // session report clears it, and a connected one is then ignored once.
    // It belongs to the session, not to a screen: it outlives the player.
    bool stopRequested() const { return m_stopRequested; }
    void setStopRequested(bool requested) { m_stopRequested = requested; }

signals:
    // New listeners read the current value through the getters first.
    void devicesChanged(const QList<orvo::CastDevice> &devices);
    void sessionChanged(const std::optional<orvo::CastSession> &session);
    void mediaStatusChanged(const std::optional<orvo::CastMediaStatus> &status);

private:
    bool m_stopRequested = false;
};

} // namespace orvo
