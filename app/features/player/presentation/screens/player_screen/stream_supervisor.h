#pragma once
// Opening and supervision of the player screen's stream. It creates the
// screen's one media player and configures libmpv on the first load, opens
// later addresses on the same player, and keeps the current channel playing:
// a cut is reconnected after 2 s, a failed open is retried as the provider's
// answer says (StreamRecovery asks it and applies the failure rules: after
// 2 s up to three times, once after 10 s for a connection limit, ...) before
// the error view, an audio failure switches to video only, and the events of
// a freshly opened stream (the fast-start window) are not taken for failures.
//
// It is fed the player's typed events and the screen's timers; it decides
// on event kinds, never on the words of libmpv's messages.
#include "features/player/domain/media_player.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

#include "core/platform/scheduler.h"
#include "features/player/presentation/screens/player_screen/stream_recovery.h"

namespace orvo {

class PlayerScreenContext;

class StreamSupervisor : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void()>;

    static constexpr int kReconnectDelayMs = 2000;
    static constexpr int kRetryDelayMs = kFailureRetryDelayMs;
    static constexpr int kFastStartWindowS = 5;
    static constexpr int kMaxRetries = kMaxFailureRetries;
    static constexpr int kVideoOnlyDelayMs = 500;

    explicit StreamSupervisor(PlayerScreenContext &context, QObject *parent = nullptr);
    ~StreamSupervisor() override;

    // The stream header map sent with every open.
    static QMap<QString, QString> streamHttpHeaders();

    // --- Opening -------------------------------------------------------------
    // The first call makes the player, configures it, installs the listeners
    // and opens `address` (if any); later calls open on the same player.
    // `done` runs once the open was handed to the player. A load asked for
    // while the first load runs waits for it: there is never a second player.
    void loadStream(const QString &address, Done done = {});
    // The same player opens `address` again, without waiting.
    void reopen(const QString &address);
    // "Reintentar" after the error view: the failure and everything the
    // failed attempts left behind go, so the next failures count from zero
    // as on a first open (which has no fast-start window)...
    void clearFailure();
    // ...and `address` opens again (on a player that never got configured,
    // through a new first load). `announce` logs the "Reintentar" line (the
    // user asked); an automatic reopen has logged its own reason.
    void openAgain(const QString &address, bool announce = true);
    // After a wake from suspend: the current stream opens again at once, with
    // a fresh fast-start window, not counted as a retry.
    void reopenAfterWake(qint64 sleptMs);
    // Where a retry goes when nothing was opened yet: the current channel.
    void setFallbackAddress(std::function<QString()> source) { m_fallbackAddress = std::move(source); }

    // The switch gate: from the start of a local switch until it settles,
    // errors and ends are not acted on. A switch also starts the count of
    // retries and the fast-start window afresh.
    void beginSwitch();
    void endSwitch() { m_isSwitchingChannel = false; }
    void resetRetryCount() { m_retryCount = 0; }

    // The address last handed to the player (or the receiver); empty while
    // nothing has been opened.
    QString lastPlayingUrl() const { return m_lastPlayingUrl; }
    void setLastPlayingUrl(const QString &address) { m_lastPlayingUrl = address; }
    // An open of lastPlayingUrl() is under way until playback starts.
    bool isOpening() const { return m_isOpening; }
    void markOpening() { m_isOpening = true; }
    // A new channel starts with sound again (libmpv keeps a track choice
    // from one file to the next: audio switched off is switched back on).
    void enableAudio();

    MediaPlayer *player() const { return m_player; }
    bool hasVideoSurface() const { return m_hasVideoSurface; }
    bool isPlayerInitialized() const { return m_isPlayerInitialized; }
    bool isPlaying() const;
    bool hasError() const { return m_recovery.hasError(); }
    QString errorMessage() const { return m_recovery.errorMessage(); }
    // Under the message: the reason, and the account's connections.
    QString errorDetail() const { return m_recovery.errorDetail(); }
    QString errorConnections() const { return m_recovery.errorConnections(); }
    StreamRecovery &recovery() { return m_recovery; }
    bool buffering() const { return m_buffering; }
    int retryCount() const { return m_retryCount; }
    bool isSwitchingChannel() const { return m_isSwitchingChannel; }
    bool audioDisabled() const { return m_audioDisabled; }

    // --- Teardown --------------------------------------------------------------
    void cancelPlayerSubscriptions();
    // Pending loads are dropped and the player is released, unless a first
    // load is in the middle of its steps: it then releases the player itself
    // at its next step.
    void releaseAtTeardown();

signals:
    // The player has been configured and has its video surface.
    void videoSurfaceReady();
    // After the buffering line was logged.
    void bufferingChanged(bool buffering);
    // A stream open (or a switch's pause before one) began, and ended: the
    // picture plays or the channel failed for good.
    void openStarted();
    void openSettled();

private:
    void runFirstLoad(const QString &address, Done done);
    bool configurePlayerSetup();
    bool configureEngineBuffer(MediaPlayer *player);
    void noteRejected(const QString &name, const NativePropertyResult &result);
    void abandonFirstLoad();
    // Sets the address as the one playing and opens it on the player.
    void handToPlayer(const QString &address);

    void subscribeToPlayer(MediaPlayer *player);
    void onPlaying(bool playing);
    void onBuffering(bool buffering);
    void onTracks(const QVariantList &tracks);
    void onCompleted(bool completed);
    void onPlaybackError(const PlayerError &error);
    void reconnectAfterCut();
    // A failure acted on: the provider is asked why, then the retry (or the
    // error view) follows the failure rules.
    void countedRetry();
    void applyDecision(const StreamFailureDecision &decision, qint64 failedAtMs, quint64 openSerial);
    void retry(quint64 openSerial);
    QString addressToRetry() const;
    bool withinFastStartWindow() const;
    void lookAgainWhenWindowCloses(bool error);
    void lateLook(qint64 window);
    void switchAudioOff();

    PlayerScreenContext &m_context;
    std::function<QString()> m_fallbackAddress;

    // Player objects.
    MediaPlayer *m_player = nullptr;
    bool m_hasVideoSurface = false;
    bool m_isPlayerInitialized = false;
    // The first load runs from the player's creation until its open; loads
    // asked for meanwhile wait for it, in order.
    bool m_firstLoadRunning = false;
    bool m_firstLoadExecuting = false;
    struct PendingLoad {
        QString address;
        Done done;
    };
    std::deque<PendingLoad> m_pendingLoads;
    QSet<QString> m_rejectedReported;

    // Opening and recovery.
    StreamRecovery m_recovery;
    // Counts every hand-over to the player: a reconnect or retry that finds
    // it moved on stands down (another reopen came first).
    quint64 m_openSerial = 0;
    bool m_limitRetryMade = false;
    QString m_lastPlayingUrl;
    bool m_isOpening = false;
    std::optional<qint64> m_lastOpenTime;
    bool m_isSwitchingChannel = false;
    int m_retryCount = 0;
    bool m_isRetrying = false;
    bool m_audioDisabled = false;
    bool m_audioSwitchedOff = false; // the player was told "no" audio track
    int m_reconnectsPending = 0;
    bool m_buffering = false;
    // The look again at the end of a fast-start window (one per window).
    Scheduler::TimerId m_lateLookTimer = 0;
    qint64 m_lateLookWindow = 0;
    bool m_lateLookError = false;
    bool m_lateLookEnd = false;

    // Player event subscriptions.
    QMetaObject::Connection m_errorSubscription;
    QMetaObject::Connection m_playingSubscription;
    QMetaObject::Connection m_completedSubscription;
    QMetaObject::Connection m_tracksSubscription;
    QMetaObject::Connection m_bufferingSubscription;
};

} // namespace orvo
