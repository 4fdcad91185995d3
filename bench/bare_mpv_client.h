/*
 * A QQuickFramebufferObject item and its renderer share a BareCore. The item's constructor creates
 * and initialises mpv. The renderer is created on the render thread: it makes the render context
 * there with the current GL context, marks the core ready, draws into the item's framebuffer
 * object and frees the context when destroyed. mpv's update callback and each new frame reach the
 * UI thread as queued invocations through onRepaint and onFrame. The item clears these under the
 * core's mutex when it is destroyed, so a late call finds nothing to run. The mpv instance is
 * destroyed when the last of item and renderer releases the core.
 */
#pragma once
// The yardstick for the player's first-frame time: a bare libmpv client that
// uses nothing of the app. Raw client API, raw render API, drawn through a
// texture (QQuickFramebufferObject), as the app's video item does in a window
// that is not black (bench_first_frame's), so that the comparison measures
// our player layer and nothing else.
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QQuickFramebufferObject>
#include <QQuickWindow>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace bench {

// The mpv instance and its render context; the renderer frees the context
// on the render thread, the last owner destroys the instance.
struct BareCore {
    mpv_handle *mpv = nullptr;
    mpv_render_context *ctx = nullptr;
    std::mutex mutex;
    std::function<void()> onRepaint; // under mutex; posts to the item
    std::function<void()> onFrame;   // under mutex; posts to the item
    std::atomic_bool ready{false};

    // The renderer holds a share of the core, so its destructor frees the render context before
    // this runs.
    ~BareCore()
    {
        if (mpv)
            mpv_terminate_destroy(mpv);
    }
    // The member pointer picks the callback. It runs under the mutex, so it cannot race with
    // ~BareMpvItem clearing it, and an empty one is skipped.
    void fire(std::function<void()> BareCore::*which)
    {
        std::lock_guard lock(mutex);
        if (this->*which)
            (this->*which)();
    }
};

class BareMpvItem : public QQuickFramebufferObject
{
public:
    // `options` before mpv_initialize, `properties` after it, in order.
    BareMpvItem(const std::vector<std::pair<const char *, const char *>> &options,
                const std::vector<std::pair<const char *, const char *>> &properties)
        : m_core(std::make_shared<BareCore>())
    {
        m_core->mpv = mpv_create();
        // Options are set before mpv_initialize and properties after it, each in the given order.
        for (const auto &[name, value] : options)
            mpv_set_option_string(m_core->mpv, name, value);
        mpv_initialize(m_core->mpv);
        for (const auto &[name, value] : properties)
            mpv_set_property_string(m_core->mpv, name, value);
        // The call is queued, so update() runs on the item's thread whatever thread mpv's callback
        // arrives on.
        m_core->onRepaint = [this] { QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection); };
        m_core->onFrame = [this] {
            QMetaObject::invokeMethod(this, [this] {
                if (frameShown)
                    frameShown();
            }, Qt::QueuedConnection);
        };
    }
    ~BareMpvItem() override
    {
        // The lock waits for any fire() in progress before the callbacks are cleared.
        std::lock_guard lock(m_core->mutex);
        m_core->onRepaint = nullptr;
        m_core->onFrame = nullptr;
    }

    // This becomes true once the renderer has created the render context.
    bool isReady() const { return m_core->ready; }
    void loadfile(const QString &url, const QString &headerFields)
    {
        const QByteArray u = url.toUtf8();
        const QByteArray h = headerFields.toUtf8();
        // pause is set to "no" before the file is loaded.
        mpv_set_property_string(m_core->mpv, "pause", "no");
        char key[] = "http-header-fields";
        char *keys[] = {key};
        mpv_node value;
        value.format = MPV_FORMAT_STRING;
        value.u.string = const_cast<char *>(h.constData());
        // A map with one entry, "http-header-fields" mapped to the header string. u and h outlive
        // the mpv_command_node call below, which reads them.
        mpv_node_list options{1, &value, keys};
        char cmd[] = "loadfile", mode[] = "replace";
        mpv_node args[4];
        args[0].format = MPV_FORMAT_STRING;
        args[0].u.string = cmd;
        args[1].format = MPV_FORMAT_STRING;
        args[1].u.string = const_cast<char *>(u.constData());
        args[2].format = MPV_FORMAT_STRING;
        args[2].u.string = mode;
        args[3].format = MPV_FORMAT_NODE_MAP;
        args[3].u.list = &options;
        // The four nodes form an array, so keys stays null.
        mpv_node_list list{4, args, nullptr};
        mpv_node node;
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
        mpv_command_node(m_core->mpv, &node, nullptr);
    }

    std::function<void()> frameShown; // UI thread

    Renderer *createRenderer() const override { return new BareRenderer(m_core); }

private:
    class BareRenderer : public Renderer
    {
    public:
        explicit BareRenderer(std::shared_ptr<BareCore> core) : m_core(std::move(core))
        {
            // mpv resolves GL functions through the context current on the render thread.
            mpv_opengl_init_params gl{[](void *, const char *name) -> void * {
                                          return reinterpret_cast<void *>(
                                              QOpenGLContext::currentContext()->getProcAddress(name));
                                      },
                                      nullptr};
            mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(MPV_RENDER_API_TYPE_OPENGL)},
                                         {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            mpv_render_context_create(&m_core->ctx, m_core->mpv, params);
            mpv_render_context_set_update_callback(
                m_core->ctx, [](void *c) { static_cast<BareCore *>(c)->fire(&BareCore::onRepaint); }, m_core.get());
            m_core->ready = true;
        }
        ~BareRenderer() override
        {
            // The callback is removed before the context is freed, so no update arrives during
            // teardown.
            mpv_render_context_set_update_callback(m_core->ctx, nullptr, nullptr);
            mpv_render_context_free(m_core->ctx);
            m_core->ctx = nullptr;
        }
        void render() override
        {
            // The update call reports whether a new video frame is due; the result is kept to tell
            // frames apart from plain redraws.
            const bool frame = mpv_render_context_update(m_core->ctx) & MPV_RENDER_UPDATE_FRAME;
            QOpenGLFramebufferObject *fbo = framebufferObject();
            mpv_opengl_fbo target{int(fbo->handle()), fbo->width(), fbo->height(), 0};
            // block = 0: the render returns without waiting for the frame's target time.
            int flip = 0, block = 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                                         {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                         {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            mpv_render_context_render(m_core->ctx, params);
            // frameShown is fired only for a new video frame, not for a repaint.
            if (frame)
                m_core->fire(&BareCore::onFrame);
        }

    private:
        std::shared_ptr<BareCore> m_core;
    };

    std::shared_ptr<BareCore> m_core;
};

} // namespace bench
