#include "features/player/data/mpv_video_item.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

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

// Lives on the render thread; created and destroyed there with the GL
// context current.
class MpvVideoRenderer final : public QQuickFramebufferObject::Renderer
{
public:
    explicit MpvVideoRenderer(std::shared_ptr<MpvRenderBridge::FrameNotifier> frameShown)
        : m_frameShown(std::move(frameShown))
    {
    }

    ~MpvVideoRenderer() override
    {
        if (m_bridge)
            m_bridge->detach(this);
    }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *video = static_cast<MpvVideoItem *>(item);
        if (video->m_bridge != m_bridge) {
            if (m_bridge)
                m_bridge->detach(this);
            m_bridge = video->m_bridge;
            m_attached = false;
        }
        m_repaint = video->m_repaint;
        if (m_bridge && !m_attached)
            m_attached = m_bridge->attach(this, getProcAddress, m_repaint);
    }

    void render() override
    {
        QOpenGLFramebufferObject *fbo = framebufferObject();
        if (!m_bridge || !m_attached) {
            clearToBlack();
            return;
        }
        // mpv clears to its background (black) around the picture.
        if (m_bridge->render(this, int(fbo->handle()), fbo->width(), fbo->height()))
            m_frameShown->fire();
        else if (!m_bridge->hasContext())
            clearToBlack();
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        QOpenGLFramebufferObjectFormat format;
        format.setInternalTextureFormat(GL_RGBA8);
        return new QOpenGLFramebufferObject(size, format);
    }

private:
    std::shared_ptr<MpvRenderBridge> m_bridge;
    std::shared_ptr<MpvRenderBridge::FrameNotifier> m_repaint;
    std::shared_ptr<MpvRenderBridge::FrameNotifier> m_frameShown;
    bool m_attached = false;
};

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent),
      m_repaint(std::make_shared<MpvRenderBridge::FrameNotifier>()),
      m_frameShown(std::make_shared<MpvRenderBridge::FrameNotifier>())
{
    // The texture is exactly the item's size, so nothing scales it; the
    // scene graph's filter stays off as well.
    setTextureFollowsItemSize(true);
    setSmooth(false);
    // mpv draws into the FBO unflipped (flip_y 0), which is what the scene
    // graph expects of an OpenGL texture: no mirroring.
    setMirrorVertically(false);
    m_repaint->notify = [this] { QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection); };
    m_frameShown->notify = [this] {
        QMetaObject::invokeMethod(this, &MpvVideoItem::onFrameShown, Qt::QueuedConnection);
    };
}

MpvVideoItem::~MpvVideoItem()
{
    // The renderer (and with it the render context) goes later, on the render
    // thread; from now on nothing may reach this object.
    {
        std::lock_guard lock(m_repaint->mutex);
        m_repaint->notify = nullptr;
    }
    {
        std::lock_guard lock(m_frameShown->mutex);
        m_frameShown->notify = nullptr;
    }
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    return new MpvVideoRenderer(m_frameShown);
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

void MpvVideoItem::pauseForBackground()
{
    auto *player = qobject_cast<MediaPlayer *>(m_player.data());
    if (player && !player->isReleased() && player->isPlaying())
        player->pause();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange && m_bridge)
        m_bridge->setRenderWindow(value.window);
    QQuickFramebufferObject::itemChange(change, value);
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
