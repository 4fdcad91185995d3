/*
 * Keeps one libmpv instance alive between the UI thread and the video item's render thread, all
 * under one mutex. The render thread calls attach() to create the OpenGL render context, render()
 * once per frame, and detach() to free it. The UI thread calls release() to mark the instance
 * released. Whichever of release() or detach() runs while the instance is released and has no
 * render context calls mpv_terminate_destroy, so the context is always freed before the instance.
 */
#include "features/player/data/mpv_render_bridge.h"

#include "features/player/data/mpv_names.h"

#include "core/platform/log.h"

#include <QQuickWindow>
#include <QRunnable>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <algorithm>

namespace orvo {

void MpvRenderBridge::FrameNotifier::fire()
{
    // Holding the mutex means a notify cleared under the same mutex can never run afterwards, even
    // from libmpv's thread.
    std::lock_guard lock(mutex);
    if (notify)
        notify();
}

MpvRenderBridge::MpvRenderBridge(mpv_handle *mpv) : m_mpv(mpv) {}

MpvRenderBridge::~MpvRenderBridge()
{
    std::lock_guard lock(m_mutex);
    if (m_ctx) {
        // Cannot happen while every renderer detaches in its destructor;
        // freeing without a GL context would crash, so leak instead.
        log(QStringLiteral("⚠️ mpv: contexto de render sin liberar; se abandona la instancia"));
        return;
    }
    destroyInstanceLocked();
}

namespace {
void onRenderUpdate(void *ctx)
{
    // The notifier stays alive because m_notifier holds it until the update callback is cleared in
    // detach().
    static_cast<MpvRenderBridge::FrameNotifier *>(ctx)->fire();
}
} // namespace

bool MpvRenderBridge::attach(const void *owner, void *(*getProcAddress)(void *, const char *),
                             std::shared_ptr<FrameNotifier> notifier)
{
    std::lock_guard lock(m_mutex);
    // A second attach by the same owner succeeds without making a new context. Any other owner is
    // refused.
    if (m_ctx)
        return m_owner == owner;
    if (m_released || !m_mpv)
        return false;
    mpv_opengl_init_params glInit{getProcAddress, nullptr};
    const char *apiType = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(apiType)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context *ctx = nullptr;
    if (mpv_render_context_create(&ctx, m_mpv, params) < 0 || !ctx)
        return false;
    m_ctx = ctx;
    m_owner = owner;
    m_notifier = std::move(notifier);
    if (m_notifier)
        mpv_render_context_set_update_callback(m_ctx, onRenderUpdate, m_notifier.get());
    m_hasContext = true;
    // Runs on the render thread with m_mutex held, so the callback must not call back into the
    // bridge.
    if (m_onAttached)
        m_onAttached();
    return true;
}

void MpvRenderBridge::detach(const void *owner)
{
    std::lock_guard lock(m_mutex);
    if (m_ctx && (!owner || owner == m_owner)) {
        // The update callback is cleared before the free, so libmpv cannot fire a notifier that is
        // about to be dropped.
        mpv_render_context_set_update_callback(m_ctx, nullptr, nullptr);
        mpv_render_context_free(m_ctx);
        m_ctx = nullptr;
        m_owner = nullptr;
        m_hasContext = false;
        // The item still shows the last picture: let it repaint to black.
        if (m_notifier)
            m_notifier->fire();
        m_notifier.reset();
    }
    // This runs even when the owner did not match. A released bridge with no context is destroyed
    // here whichever side comes last.
    if (m_released && !m_ctx)
        destroyInstanceLocked();
}

bool MpvRenderBridge::render(const void *owner, int fbo, int width, int height, bool flip)
{
    std::lock_guard lock(m_mutex);
    if (!m_ctx || owner != m_owner)
        return false;
    // A frame is drawn even without a new one, repainting the current picture. Only the return
    // value depends on MPV_RENDER_UPDATE_FRAME.
    const bool newFrame = mpv_render_context_update(m_ctx) & MPV_RENDER_UPDATE_FRAME;
    mpv_opengl_fbo target{fbo, width, height, 0};
    int flipY = flip ? 1 : 0;
    int block = 0; // Qt's render loop paces frames; never hold its thread
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(m_ctx, params);
    return newFrame;
}

void MpvRenderBridge::setVideoMargins(double left, double top, double right, double bottom)
{
    std::lock_guard lock(m_mutex);
    if (!m_mpv || m_released)
        return;
    double values[] = {left, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        // A value such as 1.3 becomes 1.0. Sides equal to the cached margin are skipped, so
        // calling this every frame sends nothing when the layout is unchanged.
        values[i] = std::clamp(values[i], 0.0, 1.0);
        if (values[i] == m_margins[i])
            continue;
        m_margins[i] = values[i];
        // Asynchronous: libmpv's core may be waiting for the render thread
        // this is called from.
        mpv_set_property_async(m_mpv, 0, mpv::kVideoMarginRatios[i], MPV_FORMAT_DOUBLE, &values[i]);
    }
}

bool MpvRenderBridge::hasInstance() const
{
    std::lock_guard lock(m_mutex);
    return m_mpv != nullptr;
}

void MpvRenderBridge::setAttachedCallback(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    m_onAttached = std::move(callback);
}

bool MpvRenderBridge::release()
{
    std::lock_guard lock(m_mutex);
    m_released = true;
    // Cleared so the player is not told of a context that appears after release.
    m_onAttached = nullptr;
    if (m_ctx)
        return false;
    destroyInstanceLocked();
    return true;
}

void MpvRenderBridge::setRenderWindow(QQuickWindow *window) { m_window = window; }

void MpvRenderBridge::requestDetachOnRenderThread()
{
    auto *window = static_cast<QQuickWindow *>(m_window.data());
    if (!window)
        return; // the renderer is gone or going: its destructor detaches
    std::weak_ptr<MpvRenderBridge> weak = weak_from_this();
    // The job captures a weak pointer, so it does not keep the bridge alive. If the bridge is
    // already gone, the job does nothing.
    window->scheduleRenderJob(QRunnable::create([weak] {
                                  if (auto self = weak.lock())
                                      self->detach(nullptr);
                              }),
                              QQuickWindow::NoStage);
    // Requests a frame so the render thread gets round to the job.
    window->update();
}

void MpvRenderBridge::destroyInstanceLocked()
{
    // m_mutex must be held. The null check makes a second call do nothing.
    if (!m_mpv)
        return;
    mpv_terminate_destroy(m_mpv);
    m_mpv = nullptr;
}

} // namespace orvo
