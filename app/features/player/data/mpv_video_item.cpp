#include "features/player/data/mpv_video_item.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGRendererInterface>

namespace orvo {

namespace {

void *getProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

void clearToBlack()
{
    if (QOpenGLContext *context = QOpenGLContext::currentContext()) {
        QOpenGLFunctions *gl = context->functions();
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
}

} // namespace

// What the item decided for the frame being made. Written during
// synchronisation and read while rendering, both on the render thread.
struct MpvVideoRenderState {
    bool underScene = false; // the way the node was built for
    bool draw = false;       // under the scene, this frame
    bool reported = false;   // the last drawsUnderScene handed to the item
    QSize windowPixels;      // the window's framebuffer
};

// Lives on the render thread; created and destroyed there with the GL
// context current. Holds the texture child only while drawing into one.
class MpvVideoNode final : public QObject, public QSGNode
{
public:
    MpvVideoNode(QQuickWindow *window, std::shared_ptr<MpvRenderBridge::FrameNotifier> frameShown,
                 std::shared_ptr<MpvVideoRenderState> state)
        : m_window(window), m_frameShown(std::move(frameShown)), m_state(std::move(state))
    {
        connect(window, &QQuickWindow::beforeRendering, this, &MpvVideoNode::renderTexture, Qt::DirectConnection);
        connect(window, &QQuickWindow::beforeRenderPassRecording, this, &MpvVideoNode::renderUnderScene,
                Qt::DirectConnection);
    }

    ~MpvVideoNode() override
    {
        if (m_bridge)
            m_bridge->detach(this);
    }

    void synchronize(MpvVideoItem *video)
    {
        if (video->m_bridge != m_bridge) {
            if (m_bridge)
                m_bridge->detach(this);
            m_bridge = video->m_bridge;
            m_attached = false;
        }
        if (m_bridge && !m_attached)
            m_attached = m_bridge->attach(this, getProcAddress, video->m_repaint);

        const qreal dpr = m_window->effectiveDevicePixelRatio();
        const QSize pixels = (video->size() * dpr).toSize();
        if (m_state->underScene || pixels.isEmpty()) {
            dropTexture();
            return;
        }
        if (!m_fbo || m_fbo->size() != pixels) {
            dropTexture();
            QOpenGLFramebufferObjectFormat format;
            format.setInternalTextureFormat(GL_RGBA8);
            m_fbo = std::make_unique<QOpenGLFramebufferObject>(pixels, format);
            m_texture = new QSGSimpleTextureNode;
            // mpv paints every pixel opaque (its background is black): the
            // scene need not blend the picture nor draw what lies below it.
            m_texture->setTexture(QNativeInterface::QSGOpenGLTexture::fromNative(m_fbo->texture(), m_window,
                                                                                  pixels, {}));
            m_texture->setOwnsTexture(true);
            // The texture is exactly the item's size, so nothing scales it.
            m_texture->setFiltering(QSGTexture::Nearest);
            appendChildNode(m_texture);
        }
        m_texture->setRect(video->boundingRect());
        m_renderPending = true;
    }

private:
    void dropTexture()
    {
        if (m_texture) {
            removeChildNode(m_texture);
            delete m_texture;
            m_texture = nullptr;
        }
        m_fbo.reset();
    }

    void renderTexture()
    {
        if (!m_renderPending || !m_fbo)
            return;
        m_renderPending = false;
        m_window->beginExternalCommands();
        m_fbo->bind();
        QOpenGLContext::currentContext()->functions()->glViewport(0, 0, m_fbo->width(), m_fbo->height());
        // mpv draws into the FBO unflipped, which is what the scene graph
        // expects of an OpenGL texture. It clears to its background (black)
        // around the picture.
        if (!m_bridge || !m_attached)
            clearToBlack();
        else if (m_bridge->render(this, int(m_fbo->handle()), m_fbo->width(), m_fbo->height()))
            m_frameShown->fire();
        else if (!m_bridge->hasContext())
            clearToBlack();
        QOpenGLFramebufferObject::bindDefault();
        m_window->endExternalCommands();
        if (m_texture)
            m_texture->markDirty(QSGNode::DirtyMaterial);
    }

    // The window's pass has begun (cleared to black); the scene follows.
    void renderUnderScene()
    {
        if (!m_state->draw || !m_bridge || !m_attached)
            return;
        m_window->beginExternalCommands();
        QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
        GLint target = 0;
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &target);
        // What the scene left set must not clip or hide the picture, nor may
        // the picture leave depth values that would hide the scene.
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_STENCIL_TEST);
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glDisable(GL_BLEND);
        gl->glDisable(GL_CULL_FACE);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const QSize pixels = m_state->windowPixels;
        if (m_bridge->render(this, int(target), pixels.width(), pixels.height(), true))
            m_frameShown->fire();
        m_window->endExternalCommands();
    }

    QQuickWindow *m_window;
    std::shared_ptr<MpvRenderBridge::FrameNotifier> m_frameShown;
    std::shared_ptr<MpvVideoRenderState> m_state;
    std::shared_ptr<MpvRenderBridge> m_bridge;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QSGSimpleTextureNode *m_texture = nullptr; // a child of this node
    bool m_attached = false;
    bool m_renderPending = false;
};

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickItem(parent),
      m_repaint(std::make_shared<MpvRenderBridge::FrameNotifier>()),
      m_frameShown(std::make_shared<MpvRenderBridge::FrameNotifier>()),
      m_state(std::make_shared<MpvVideoRenderState>())
{
    setFlag(ItemHasContents);
    m_repaint->notify = [this] { QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection); };
    m_frameShown->notify = [this] {
        QMetaObject::invokeMethod(this, &MpvVideoItem::onFrameShown, Qt::QueuedConnection);
    };
    // Made with a parent already in a window, the item missed its own
    // ItemSceneChange (the base class's constructor reported it).
    watchWindow(window());
}

MpvVideoItem::~MpvVideoItem()
{
    // The node (and with it the render context) goes later, on the render
    // thread; from now on nothing may reach this object.
    disconnect(m_beforeSync);
    {
        std::lock_guard lock(m_repaint->mutex);
        m_repaint->notify = nullptr;
    }
    {
        std::lock_guard lock(m_frameShown->mutex);
        m_frameShown->notify = nullptr;
    }
}

void MpvVideoItem::setPlayer(QObject *player)
{
    if (player == m_player)
        return;
    disconnect(m_playerDestroyed);
    m_player = player;
    auto *mpv = qobject_cast<MpvPlayer *>(player);
    m_bridge = mpv ? mpv->renderBridge() : nullptr;
    if (m_bridge)
        m_bridge->setRenderWindow(window());
    if (player) {
        m_playerDestroyed = connect(player, &QObject::destroyed, this, [this] {
            m_player = nullptr;
            m_bridge.reset();
            update();
            emit playerChanged();
        });
    }
    update();
    emit playerChanged();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        if (m_bridge)
            m_bridge->setRenderWindow(value.window);
        watchWindow(value.window);
    }
    QQuickItem::itemChange(change, value);
}

void MpvVideoItem::watchWindow(QQuickWindow *window)
{
    disconnect(m_beforeSync);
    if (!window)
        return;
    // Every frame, not only those this item asks for: a fade or a hide
    // elsewhere in the scene changes how the picture may be drawn.
    m_beforeSync = connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { syncRenderState(); },
                           Qt::DirectConnection);
}

bool MpvVideoItem::underSceneWanted() const
{
    QQuickWindow *w = window();
    if (!w || width() <= 0 || height() <= 0)
        return false;
    if (w->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
        return false;
    // mpv paints the whole window in its background colour, black.
    if (w->color().rgba() != qRgba(0, 0, 0, 255))
        return false;
    for (const QQuickItem *item = this; item; item = item->parentItem()) {
        if (item->opacity() < 1.0 || item->rotation() != 0.0)
            return false;
    }
    return true;
}

// The screen hears of drawing under the scene (and takes its background
// away) before the node switches: until then the texture covers the box, so
// no frame shows the background over the picture. Leaving, the node switches
// first and the background comes back behind the texture.
bool MpvVideoItem::nodeUnderScene() const { return underSceneWanted() && m_drawsUnderScene; }

void MpvVideoItem::syncRenderState()
{
    MpvVideoRenderState &state = *m_state;
    const bool shown = isVisible() && window();
    const bool wanted = shown && underSceneWanted();
    if (wanted != state.reported) {
        state.reported = wanted;
        QMetaObject::invokeMethod(this, [this, wanted] { setDrawsUnderScene(wanted); }, Qt::QueuedConnection);
    }
    // A hidden item keeps its node as it is: nothing to draw either way.
    if (shown && nodeUnderScene() != state.underScene)
        QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection);
    state.draw = state.underScene && shown;
    if (state.draw)
        state.windowPixels = window()->size() * window()->effectiveDevicePixelRatio();
    if (m_bridge) {
        if (state.draw) {
            const QRectF box = mapRectToScene(boundingRect());
            const qreal w = window()->width(), h = window()->height();
            m_bridge->setVideoMargins(box.left() / w, box.top() / h, (w - box.right()) / w, (h - box.bottom()) / h);
        } else if (!state.underScene) {
            m_bridge->setVideoMargins(0, 0, 0, 0);
        }
    }
}

QSGNode *MpvVideoItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    // Only OpenGL can take libmpv's frames (the software renderer of
    // offscreen windows cannot): the item then draws nothing.
    if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL
        || !QOpenGLContext::currentContext()) {
        delete oldNode;
        return nullptr;
    }
    auto *node = static_cast<MpvVideoNode *>(oldNode);
    if (!node)
        node = new MpvVideoNode(window(), m_frameShown, m_state);
    // The state was worked out as synchronisation began; only a node that
    // switches ways now needs it again.
    if (isVisible() && nodeUnderScene() != m_state->underScene) {
        m_state->underScene = !m_state->underScene;
        syncRenderState();
    }
    node->synchronize(this);
    return node;
}

void MpvVideoItem::setDrawsUnderScene(bool on)
{
    if (on == m_drawsUnderScene)
        return;
    m_drawsUnderScene = on;
    emit drawsUnderSceneChanged();
    update(); // the node follows on the next frame
}

void MpvVideoItem::onFrameShown()
{
    ++m_framesRendered;
    emit framesRenderedChanged();
}

} // namespace orvo

// Compiled here rather than with the other meta-objects, where a header
// that only declares QQuickItem may come first.
#include "moc_mpv_video_item.cpp"
