/*
 * Decides when the player's controls and mini guide show and hide, in response to taps, swipes,
 * keys and channel switches. Two timers drive it: the hide timer clears both overlays, and the
 * mini-guide timer clears only the guide. Each timer is cancelled before it is restarted, so at
 * most one of each is pending. Changes reach the view through the context's refresh, and focus
 * requests wait for the next frame so the overlay just shown exists. Zaps are only requested,
 * through zapRequested.
 */
#include "features/player/presentation/screens/player_screen/overlay_controller.h"

#include "core/platform/log.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"

namespace orvo {

namespace {
bool isEnterOrSelect(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}
} // namespace

OverlayController::OverlayController(PlayerScreenContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
}

// --- Timers and visibility ---------------------------------------------------

void OverlayController::startHideTimer()
{
    m_context.cancel(m_hideTimer);
    // Each restart pushes the hiding back; when it fires, both controls and guide go, and an
    // unmounted screen is left untouched.
    m_hideTimer = m_context.after(kHideControlsMs, [this] {
        m_hideTimer = 0;
        if (!m_context.mounted())
            return;
        m_showControls = false;
        m_showMiniGuide = false;
        m_context.refresh();
    });
}

void OverlayController::startMiniGuideTimer(int seconds)
{
    m_context.cancel(m_miniGuideTimer);
    // While casting, no guide timer is started; the cancel above still stops a pending one.
    if (m_context.isCasting())
        return;
    if (!m_showMiniGuide) {
        m_showMiniGuide = true;
        m_context.refresh();
    }
    // seconds is converted to milliseconds; kMiniGuideLongS and kMiniGuideShortS are in seconds.
    m_miniGuideTimer = m_context.after(seconds * 1000, [this] {
        m_miniGuideTimer = 0;
        if (!m_context.mounted())
            return;
        m_showMiniGuide = false;
        m_context.refresh();
    });
}

void OverlayController::openMiniGuide()
{
    if (m_context.isCasting())
        return;
    m_showMiniGuide = true;
    m_context.refresh();
}

void OverlayController::wakeControls()
{
    // Only a change refreshes the view; the hide timer restarts either way.
    if (!m_showControls && m_context.mounted()) {
        m_showControls = true;
        m_context.refresh();
    }
    startHideTimer();
}

void OverlayController::onScreenTap()
{
    m_showControls = !m_showControls;
    m_showMiniGuide = false;
    m_context.refresh();
    if (m_showControls) {
        startHideTimer();
        // Focus waits a frame so the overlay shown by this refresh exists.
        m_context.afterNextFrame([this] { m_context.requestFocus(QStringLiteral("overlay")); });
    } else {
        // Hiding by tap also stops both timers, so neither fires on hidden overlays.
        m_context.cancel(m_hideTimer);
        m_context.cancel(m_miniGuideTimer);
    }
}

void OverlayController::onBadgeTap()
{
    if (m_context.isCasting())
        return;
    m_showMiniGuide = !m_showMiniGuide;
    m_context.refresh();
    if (m_showMiniGuide) {
        openMiniGuide();
        startHideTimer();
    }
}

void OverlayController::onCarouselInteraction(bool settled)
{
    startHideTimer();
    // A settled carousel keeps the guide for the long time, a move in progress for the short one;
    // a hidden guide is not reopened here.
    if (m_showMiniGuide)
        startMiniGuideTimer(settled ? kMiniGuideLongS : kMiniGuideShortS);
}

// --- Keys ---------------------------------------------------------------------

void OverlayController::onKeyPressed()
{
    // Keys extend the overlays only while the controls show.
    if (!m_showControls)
        return;
    startHideTimer();
    if (m_showMiniGuide)
        startMiniGuideTimer(kMiniGuideShortS);
}

bool OverlayController::handleVideoKey(int key)
{
    if (key != Qt::Key_Down && !isEnterOrSelect(key))
        return false;
    // Returning false when the guide already shows leaves the key to the guide.
    if (m_showMiniGuide)
        return false;
    m_showMiniGuide = true;
    m_context.refresh();
    startMiniGuideTimer(kMiniGuideLongS);
    return true;
}

bool OverlayController::handleRootKey(int key)
{
    if (m_showControls)
        startHideTimer();
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Left:
        // With the guide hidden, Left and Right zap by one channel; with it shown, they move
        // through the carousel.
        if (!m_showMiniGuide) {
            emit zapRequested(key == Qt::Key_Right ? 1 : -1);
            return true;
        }
        // The focus moves along the carousel; the guide stays 10 s more.
        startMiniGuideTimer(kMiniGuideLongS);
        return false;
    case Qt::Key_Down:
        if (m_showMiniGuide)
            return false;
        startMiniGuideTimer(kMiniGuideLongS);
        m_context.requestFocus(QStringLiteral("down"));
        return true;
    case Qt::Key_Up:
        m_context.cancel(m_miniGuideTimer);
        m_showMiniGuide = false;
        m_context.refresh();
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // A remote's channel keys (CH+ and CH-), in TV mode: they zap
        // whatever the guide shows, as on a television.
        if (!m_context.services().isTelevisionDevice)
            return false;
        emit zapRequested(key == Qt::Key_PageUp ? 1 : -1);
        return true;
    default:
        break;
    }
    if (isEnterOrSelect(key)) {
        if (m_showControls)
            return false; // the focused control is activated
        // Enter with the controls hidden shows them, as a tap does.
        onScreenTap();
        return true;
    }
    return false;
}

// --- Gestures and back -----------------------------------------------------------

void OverlayController::showEverything(const char *focusTarget)
{
    m_showControls = true;
    m_showMiniGuide = true;
    m_context.refresh();
    startHideTimer();
    startMiniGuideTimer(kMiniGuideLongS);
    // The target is copied into a QString now, so the lambda does not keep the raw pointer.
    const QString target = QLatin1String(focusTarget);
    m_context.afterNextFrame([this, target] { m_context.requestFocus(target); });
}

void OverlayController::onTapLayerSwipe(qreal velocityY)
{
    // Qt's y axis grows downward: a fast upward swipe (negative velocity) shows everything, while
    // a fast downward one hides both overlays and stops their timers. Slower swipes do nothing.
    if (velocityY < -kTapLayerSwipeSpeed) {
        if (!m_context.isCasting())
            showEverything("overlay");
    } else if (velocityY > kTapLayerSwipeSpeed) {
        m_context.cancel(m_hideTimer);
        m_context.cancel(m_miniGuideTimer);
        m_showControls = false;
        m_showMiniGuide = false;
        m_context.refresh();
    }
}

void OverlayController::onScreenSwipe(qreal velocityY, bool reported)
{
    // Unreported swipes are ignored. A downward swipe here hides only the guide, leaving the
    // controls and their timer.
    if (!reported)
        return;
    if (velocityY < -kScreenSwipeSpeed) {
        if (!m_context.isCasting())
            showEverything("ui");
    } else if (velocityY > kScreenSwipeSpeed) {
        m_context.cancel(m_miniGuideTimer);
        m_showMiniGuide = false;
        m_context.refresh();
    }
}

bool OverlayController::handleBack()
{
    // The first Back hides whatever shows and returns false, so the player stays; only Back with
    // nothing shown returns true to leave.
    if (m_showControls || m_showMiniGuide) {
        m_showControls = false;
        m_showMiniGuide = false;
        m_context.refresh();
        m_context.cancel(m_miniGuideTimer);
        log(QStringLiteral("TV: Ocultando UI (Salida bloqueada)"));
        return false;
    }
    log(QStringLiteral("TV: Saliendo del reproductor manualmente"));
    return true;
}

// --- After a switch ----------------------------------------------------------------

void OverlayController::showAfterZap()
{
    // After a zap only the controls show, with focus on ui after the next frame.
    m_showControls = true;
    m_context.refresh();
    startHideTimer();
    m_context.afterNextFrame([this] { m_context.requestFocus(QStringLiteral("ui")); });
}

void OverlayController::settleAfterSelection()
{
    startHideTimer();
    startMiniGuideTimer(kMiniGuideShortS);
    m_context.afterNextFrame([this] {
        // Checked a frame later, when the state may have changed; focus goes to the overlay only
        // when the controls show without the guide.
        if (m_showControls && !m_showMiniGuide)
            m_context.requestFocus(QStringLiteral("overlay"));
    });
}

void OverlayController::cancelTimers()
{
    // Stops both timers without changing what is shown.
    m_context.cancel(m_hideTimer);
    m_context.cancel(m_miniGuideTimer);
}

} // namespace orvo
