#pragma once
// MediaPlayer over libmpv: one mpv_handle per player; libmpv's events reach
// the UI thread through its wakeup callback.
//
// Video goes through libmpv's OpenGL render API (vo=libmpv). A render context
// must exist before libmpv loads a file, and it is created on the render
// thread of the MpvVideoItem that shows the player. MpvRenderBridge is the
// piece both sides share; it fixes the teardown order:
//   1. the render context's update callback is cleared,
//   2. the render context is freed (on the render thread, GL context current),
//   3. only then is the mpv instance destroyed (mpv_terminate_destroy).
// release() on the UI thread silences the instance at once (no events, no
// log lines, playback stopped); when a render context still exists it asks
// the item's render thread to free it, and whichever side frees it last
// destroys the instance. Without a render context the instance is destroyed
// inside release(). A window that never renders again still frees it: its
// renderers are destroyed, on the render thread, with the window.
#include "features/player/domain/media_player.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;
class QQuickWindow;

namespace orvo {

// Checks once per process that libmpv can be used; a second call returns the
// first result. On failure libmpv's diagnostic goes to standard error.
bool initializeMediaEngine();

// Shared between an MpvPlayer (UI thread) and the renderer of the video item
// showing it (render thread). Holds the mpv instance until both sides are done.
class MpvRenderBridge : public std::enable_shared_from_this<MpvRenderBridge>
{
public:
    // Called from libmpv's threads when a new video frame is ready: must only
    // schedule a repaint. Cleared before the render context is freed.
    struct FrameNotifier {
        std::mutex mutex;
        std::function<void()> notify;
        void fire();
    };

    explicit MpvRenderBridge(mpv_handle *mpv);
    ~MpvRenderBridge();
    MpvRenderBridge(const MpvRenderBridge &) = delete;
    MpvRenderBridge &operator=(const MpvRenderBridge &) = delete;

    // Render thread, GL context current. Creates the render context for
    // `owner`; false when the player was released or another item owns it.
    bool attach(const void *owner, void *(*getProcAddress)(void *, const char *),
                std::shared_ptr<FrameNotifier> notifier);
    // Render thread, GL context current. Frees the render context if `owner`
    // holds it (any owner when null); destroys the instance when the player
    // was released in the meantime.
    void detach(const void *owner = nullptr);
    // Render thread: draws the current frame into `fbo`, or black without a
    // render context. Returns true when a new video frame was drawn.
    // `flipY` for a window's own framebuffer, whose rows run bottom-up.
    bool render(const void *owner, int fbo, int width, int height, bool flipY = false);
    // Any thread: where in the render target the picture goes, as the
    // fractions of its width and height left empty on each side (all 0: the
    // whole target). Applied by libmpv shortly after; never blocks.
    void setVideoMargins(double left, double top, double right, double bottom);

    // UI thread.
    bool hasContext() const { return m_hasContext; }
    // False once the mpv instance was destroyed.
    bool hasInstance() const;
    // Told when a render context appears (called on the render thread).
    void setAttachedCallback(std::function<void()> callback);
    // The window whose render thread owns the context; used by release().
    void setRenderWindow(QQuickWindow *window);
    // Marks the instance released. Returns true when it was destroyed at
    // once, false when a render context still holds it (see detach()).
    bool release();
    void requestDetachOnRenderThread();

private:
    void destroyInstanceLocked();

    mutable std::mutex m_mutex;
    mpv_handle *m_mpv = nullptr;
    mpv_render_context *m_ctx = nullptr;
    const void *m_owner = nullptr;
    double m_margins[4] = {0, 0, 0, 0}; // left, top, right, bottom
    std::shared_ptr<FrameNotifier> m_notifier;
    std::function<void()> m_onAttached;
    bool m_released = false;
    std::atomic_bool m_hasContext{false}; // read without the lock by the UI thread
    QPointer<QObject> m_window; // the QQuickWindow; UI thread only
};

class MpvPlayer final : public MediaPlayer
{
    Q_OBJECT
public:
    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    NativePropertyResult setNativeProperty(const QString &name, const QString &value) override;
    void open(const QString &url, const QMap<QString, QString> &headers, bool play = true) override;
    void play() override;
    void pause() override;
    void stop() override;
    void setVolume(int volume0to100) override;
    void selectAudioTrack(const QString &id) override;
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

    void scheduleDrain();
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void handleLogMessage(const mpv_event &event);
    void handleEndFile(const mpv_event &event);
    void finishEndFile();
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
