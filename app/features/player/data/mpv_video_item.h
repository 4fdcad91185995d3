#pragma once
// Draws an MpvPlayer's frames through libmpv's OpenGL render API. The item
// fills the box it is given with black and mpv letterboxes the picture
// inside it (keepaspect). Any other MediaPlayer draws nothing but black.
//
// The render context is created on the render thread when the renderer
// attaches to the player (see MpvRenderBridge for the teardown order); the
// player holds its first open back until then.
#include <QObject>
#include <QPointer>
#include <QQuickFramebufferObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "features/player/data/mpv_player.h"

namespace orvo {

class MpvVideoItem : public QQuickFramebufferObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)
    // Video frames drawn so far (new pictures, not repaints).
    Q_PROPERTY(int framesRendered READ framesRendered NOTIFY framesRenderedChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    QObject *player() const { return m_player.data(); }
    void setPlayer(QObject *player);
    int framesRendered() const { return m_framesRendered; }

    // Pauses a playing player without releasing it (the application went to
    // the background); it is never resumed from here.
    Q_INVOKABLE void pauseForBackground();

    Renderer *createRenderer() const override;

signals:
    void playerChanged();
    void framesRenderedChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    friend class MpvVideoRenderer;
    void onFrameShown();

    QPointer<QObject> m_player;
    QMetaObject::Connection m_playerDestroyed;
    // Read by the renderer while the UI thread is blocked in synchronisation.
    std::shared_ptr<MpvRenderBridge> m_bridge;
    // Reach this item from libmpv's threads (repaint) and the render thread
    // (a frame was shown); both are cut off in the destructor.
    std::shared_ptr<MpvRenderBridge::FrameNotifier> m_repaint;
    std::shared_ptr<MpvRenderBridge::FrameNotifier> m_frameShown;
    int m_framesRendered = 0;
};

} // namespace orvo
