#pragma once
// The Cast sender over the network: receivers from discovery and from
// ORVO_CAST_RECEIVERS, a session per receiver over one TLS connection
// (platform connection, the default media receiver launched, its transport
// connected), media commands, and the session and media status streams.
// Everything runs on the UI thread's event loop; every wait is bounded.
#include "core/platform/guarded.h"
#include "core/platform/scheduler.h"
#include "features/player/data/cast/cast_channel.h"
#include "features/player/data/cast/cast_discovery.h"
#include "features/player/domain/cast_sender.h"

#include <QHash>
#include <QPointer>
#include <map>
#include <memory>

namespace orvo {

struct CastSenderTiming {
    CastChannelTiming channel;
    // From startSession to a launched, connected application. Longer than
    // the callers' own 20 s wait, so theirs is the one the user sees.
    int sessionStartLimitMs = 25000;
    int commandAnswerLimitMs = 5000; // play, pause, stop
    int receiverStopLimitMs = 2500;  // STOP of the application, within the callers' 3 s
    int identicalLoadWindowMs = 2000;
};

class CastV2Sender final : public CastSender
{
    Q_OBJECT
public:
    // `discovery` may be null (receivers by address only). `staticReceivers`
    // join the device list when discovery is first started.
    CastV2Sender(Scheduler &scheduler, std::unique_ptr<CastDiscovery> discovery,
                 QList<CastReceiverEndpoint> staticReceivers, CastSenderTiming timing = {}, QObject *parent = nullptr);
    ~CastV2Sender() override;

    // The desktop's sender: the platform's discovery and ORVO_CAST_RECEIVERS.
    static std::unique_ptr<CastV2Sender> createDefault(Scheduler &scheduler);

    void startDiscovery() override;
    void stopDiscovery() override;
    QList<CastDevice> devices() const override;
    std::optional<CastSession> currentSession() const override { return m_session; }
    std::optional<CastMediaStatus> mediaStatus() const override { return m_mediaStatus; }

    void startSession(const CastDevice &device, QObject *context, CastDone done) override;
    void endSession(QObject *context, CastDone done) override;
    void endSessionAndStopCasting(QObject *context, CastDone done) override;
    void loadMedia(const CastMediaInfo &info, QObject *context, CastDone done) override;
    void play(QObject *context, CastDone done) override;
    void pause(QObject *context, CastDone done) override;
    void stopMedia(QObject *context, CastDone done) override;

    static constexpr const char *kSenderId = "sender-0";
    static constexpr const char *kDefaultMediaReceiverAppId = "CC1AD845";

private:
    enum class Phase { Idle, Connecting, Launching, Connected, Ending };
    struct Pending {
        enum class Kind { Command, Stop } kind;
        Guarded<const CastResult &> done;
        Scheduler::TimerId timer = 0;
    };
    struct LastLoad {
        quint64 session = 0;
        QString contentId;
        QString title;
        bool hasMetadata = false;
        qint64 atMs = 0;
    };

    void onFound(const CastReceiverEndpoint &receiver);
    void onLost(const QString &id);
    void publishDevices();

    void onChannelOpened();
    void onChannelMessage(const QString &source, const QString &nameSpace, const nlohmann::json &payload);
    void onChannelEnded(CastChannel::End why, const QString &detail);
    void onReceiverStatus(const nlohmann::json &payload);
    void onMediaStatus(const nlohmann::json &payload);
    void onMediaFailure(const QString &type, const nlohmann::json &payload);

    void sendMediaCommand(const char *type, Pending::Kind kind, QObject *context, CastDone done);
    int nextRequestId() { return m_nextRequestId++; }
    void completePending(int requestId, const CastResult &result);
    void failAllPending(const CastResult &result);
    void finishStart(const CastResult &result);
    // Drops the connection and reports the session gone.
    void endNow(const QString &reason);
    // The application's STOP was answered (or not, in time): close.
    void finishStop(bool answered);
    void setPhase(Phase phase);
    void setMediaStatus(const std::optional<CastMediaStatus> &status);

    Scheduler &m_scheduler;
    std::unique_ptr<CastDiscovery> m_discovery;
    const QList<CastReceiverEndpoint> m_static;
    const CastSenderTiming m_timing;
    bool m_staticListed = false;
    QList<CastReceiverEndpoint> m_found; // in discovery order
    QHash<QString, CastReceiverEndpoint> m_known; // every endpoint ever listed, by id

    Phase m_phase = Phase::Idle;
    quint64 m_sessionSerial = 0;
    std::optional<CastSession> m_session;
    std::optional<CastMediaStatus> m_mediaStatus;
    CastChannel *m_channel = nullptr;
    CastReceiverEndpoint m_target;
    QString m_appSessionId;
    QString m_transportId;
    std::optional<qint64> m_mediaSessionId;
    int m_nextRequestId = 1;
    int m_launchRequestId = 0;
    Guarded<const CastResult &> m_startDone;
    Scheduler::TimerId m_startTimer = 0;
    std::map<int, Pending> m_pending;
    int m_stopRequestId = 0;
    Guarded<const CastResult &> m_stopDone;
    Scheduler::TimerId m_stopTimer = 0;
    LastLoad m_lastLoad;
    int m_lastLoadRequestId = 0;
};

} // namespace orvo
