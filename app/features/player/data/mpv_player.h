#pragma once
// MediaPlayer over libmpv: one mpv_handle per player; libmpv's events reach
// the UI thread through its wakeup callback. Video goes through libmpv's
// OpenGL render API and MpvRenderBridge (mpv_render_bridge.h).
#include "features/player/data/mpv_render_bridge.h"
#include "features/player/domain/media_player.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;

namespace orvo {

// Checks once per process that libmpv can be used; a second call returns the
// first result. On failure libmpv's diagnostic goes to standard error.
bool initializeMediaEngine();

class MpvPlayer final : public MediaPlayer
{
    Q_OBJECT
public:
    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    NativePropertyResult setNativeProperty(const QString &name, const QString &value) override;
    void open(const QString &url, const QMap<QString, QString> &headers, bool play = true) override;
    void openAt(const QString &url, const QMap<QString, QString> &headers, double startSeconds) override;
    void seekTo(double seconds) override;
    double positionSeconds() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(int volume0to100) override;
    void selectAudioTrack(const QString &id) override;
    void selectSubtitleTrack(const QString &id) override;
    void release() override;
    bool isReleased() const override;
    bool isPlaying() const override;
    QStringList playlist() const override;

    bool isBuffering() const { return m_buffering; }
    bool isCompleted() const { return m_completed; }
    QVariantList tracks() const { return m_tracks; }

    // With video output on (the default on a real display) libmpv draws into
    // the render context of an MpvVideoItem, and opens wait until one
    // exists. Off (vo=null; the default on the offscreen and minimal
    // platforms, where no GL item can draw) opens go out at once and frames
    // are decoded and dropped.
    void setVideoOutputEnabled(bool enabled);
    bool isVideoOutputEnabled() const { return m_videoOutput; }
    // True while an open waits for the video item's render context.
    bool hasPendingOpen() const { return m_pending.has_value(); }

    std::shared_ptr<MpvRenderBridge> renderBridge() const { return m_bridge; }
    mpv_handle *handle() const { return m_mpv; }

    // Builds the value of libmpv's http-header-fields option: "Name: value"
    // entries separated by commas, with commas and backslashes inside an
    // entry escaped so that they stay part of it.
    static QString headerFieldsOption(const QMap<QString, QString> &headers);

private:
    struct PendingOpen {
        QString url;
        QMap<QString, QString> headers;
        double startSeconds = 0; // libmpv's "start" option for this file only
    };
    struct EndOfFile {
        int reason;
        int error;
    };
    struct Outgoing {
        enum Kind { Error, Playing, Completed, Buffering, Tracks } kind;
        QVariant value;
        PlayerError error; // for Error
    };

    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleLogMessage(const mpv_event &event);
    void handleEndFile(const mpv_event &event);
    void finishEndFile();
    void openMedia(const PendingOpen &media, bool play);
    void issueLoad(const PendingOpen &open);
    void flushPendingOpen();
    void updateFlags();
    void setCompleted(bool completed);
    void setTracks(const QVariantList &tracks);
    void reportError(PlayerError::Kind kind, const QString &message);
    void reportAudioError(const QString &message);
    void post(Outgoing::Kind kind, const QVariant &value, const PlayerError &error = {});
    void scheduleFlush();
    void flushOutgoing();

    mpv_handle *m_mpv = nullptr;
    std::shared_ptr<MpvRenderBridge> m_bridge;
    bool m_released = false;
    bool m_videoOutput = true;
    std::optional<PendingOpen> m_pending;
    PendingOpen m_lastOpen;

    // What the current media is doing. The current media is the entry of
    // the last loadfile; libmpv's events about earlier entries are stale.
    qint64 m_currentEntry = -1;
    bool m_followRedirect = false;
    bool m_startSeen = false;     // libmpv started loading the current entry
    bool m_fileActive = false;    // opened and not yet ended or stopped
    bool m_playbackStarted = false;
    bool m_paused = false;
    bool m_pausedForCache = false;
    bool m_audioErrorReported = false;
    std::optional<EndOfFile> m_pendingEnd; // settled once libmpv's queue is empty
    QString m_lastStreamError;    // last error line of the network/demuxer side
    QString m_lastOtherError;
    // A media that ended has freed its buffers; the memory goes back to the
    // system a moment later, at most once per interval however fast one zaps.
    QTimer m_memoryReturn;

    // State as the events report it.
    bool m_playing = false;
    bool m_completed = false;
    bool m_buffering = false;
    QVariantList m_tracks;
    QStringList m_playlist;

    std::atomic_bool m_wakeupPending{false};
    QList<Outgoing> m_outgoing;
    bool m_flushQueued = false;
};

} // namespace orvo
