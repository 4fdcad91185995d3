#pragma once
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
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

struct mpv_handle;
struct mpv_render_context;
class QQuickWindow;

namespace orvo {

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

} // namespace orvo
