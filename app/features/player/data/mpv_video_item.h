#pragma once
// Draws an MpvPlayer's frames through libmpv's OpenGL render API. The item
// fills the box it is given with black and mpv letterboxes the picture
// inside it (keepaspect). Any other MediaPlayer draws nothing but black.
//
// Two ways to the screen, chosen frame by frame on the render thread:
// - under the scene: mpv draws straight into the window's framebuffer before
//   the scene is drawn over it, the picture placed in the item's box. No
//   copy of each frame; used while the item is shown fully opaque, without
//   rotation, in a window cleared to black (mpv's own background, which it
//   paints over the whole window). Whatever lies below the item in the scene
//   would cover the picture: a screen hides its own background while
//   drawsUnderScene holds (it is black, as the window is).
// - otherwise (fading, rotated, another window colour): into a texture of
//   the item's size that the scene draws like any other.
//
// The render context is created on the render thread when the renderer
// attaches to the player (see MpvRenderBridge for the teardown order); the
// player holds its first open back until then.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "features/player/data/mpv_player.h"

namespace orvo {

struct MpvVideoRenderState;

class MpvVideoItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *player READ player WRITE setPlayer NOTIFY playerChanged)
    // Video frames drawn so far (new pictures, not repaints).
    Q_PROPERTY(int framesRendered READ framesRendered NOTIFY framesRenderedChanged)
    // True while mpv draws under the scene: nothing below this item may
    // paint over its box (see above).
    Q_PROPERTY(bool drawsUnderScene READ drawsUnderScene NOTIFY drawsUnderSceneChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    QObject *player() const { return m_player.data(); }
    void setPlayer(QObject *player);
    int framesRendered() const { return m_framesRendered; }
    bool drawsUnderScene() const { return m_drawsUnderScene; }

signals:
    void playerChanged();
    void framesRenderedChanged();
    void drawsUnderSceneChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;

private:
    friend class MpvVideoNode;
    void onFrameShown();
    void watchWindow(QQuickWindow *window);
    // Render thread, UI thread blocked (synchronisation).
    bool underSceneWanted() const;
    bool nodeUnderScene() const;
    void syncRenderState();
    void setDrawsUnderScene(bool on);

    QPointer<QObject> m_player;
    QMetaObject::Connection m_playerDestroyed;
    // Read by the renderer while the UI thread is blocked in synchronisation.
    std::shared_ptr<MpvRenderBridge> m_bridge;
    // Reach this item from libmpv's threads (repaint) and the render thread
    // (a frame was shown); both are cut off in the destructor.
    std::shared_ptr<MpvRenderBridge::FrameNotifier> m_repaint;
    std::shared_ptr<MpvRenderBridge::FrameNotifier> m_frameShown;
    // Read on the render thread; written there too, during synchronisation.
    std::shared_ptr<MpvVideoRenderState> m_state;
    QMetaObject::Connection m_beforeSync;
    int m_framesRendered = 0;
    bool m_drawsUnderScene = false;
};

} // namespace orvo
