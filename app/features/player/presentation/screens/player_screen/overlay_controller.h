#pragma once
// The player screen's overlays: whether the controls (top bar, channel badge,
// full-screen button) and the mini guide are shown, the two timers that hide
// them, and what keys, taps, swipes and back requests do to them.
//
// It changes no channel and no window itself: a zap key asks for one through
// zapRequested(), and a back request tells its caller whether to leave.
#include "core/platform/scheduler.h"

#include <QObject>

namespace orvo {

class PlayerScreenContext;

class OverlayController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHideControlsMs = 3000;
    static constexpr int kMiniGuideLongS = 10;
    static constexpr int kMiniGuideShortS = 5;
    static constexpr int kTapLayerSwipeSpeed = 300;
    static constexpr int kScreenSwipeSpeed = 100;

    explicit OverlayController(PlayerScreenContext &context, QObject *parent = nullptr);

    bool showControls() const { return m_showControls; }
    bool showMiniGuide() const { return m_showMiniGuide; }

    // --- Timers and visibility ---------------------------------------------
    // The controls hide 3 s from now (the guide with them).
    void startHideTimer();
    // The guide shows and hides `seconds` from now (nothing while casting).
    void startMiniGuideTimer(int seconds);
    // The guide shows, centred on the current channel (not while casting).
    void openMiniGuide();
    // Pointer movement over the screen.
    void wakeControls();
    // A tap on the tap layer: the controls show (and get the focus) or hide.
    void onScreenTap();
    void onBadgeTap();
    // The carousel's report: settled is true when a scroll ended.
    void onCarouselInteraction(bool settled);

    // --- Keys (key presses only; the caller drops repeats) ------------------
    // Any key press, seen first by the application-wide handler.
    void onKeyPressed();
    // The video's handler, then the root's; true when the key was handled.
    bool handleVideoKey(int key);
    bool handleRootKey(int key);

    // --- Gestures and back ----------------------------------------------------
    void onTapLayerSwipe(qreal velocityY);
    void onScreenSwipe(qreal velocityY, bool reported);
    // Hides visible overlays and returns false (the screen stays), or, with
    // nothing shown, returns true: the screen is to be left.
    bool handleBack();

    // --- After a switch -------------------------------------------------------
    // A zap: the controls come up for 3 s and the overlay group gets the focus.
    void showAfterZap();
    // A guide choice: the guide goes (the caller refreshes)...
    void hideGuideForSelection() { m_showMiniGuide = false; }
    // ...and comes back for 5 s once the channel was opened.
    void settleAfterSelection();

    // Back from the error view: the controls come up, the guide goes (the
    // caller refreshes and starts the hide timer).
    void revealControls()
    {
        m_showControls = true;
        m_showMiniGuide = false;
    }

    // Teardown.
    void cancelTimers();

signals:
    // +1: the next channel; -1: the previous one.
    void zapRequested(int step);

private:
    void showEverything(const char *focusTarget);

    PlayerScreenContext &m_context;
    bool m_showControls = true;
    bool m_showMiniGuide = false;
    Scheduler::TimerId m_hideTimer = 0;
    Scheduler::TimerId m_miniGuideTimer = 0;
};

} // namespace orvo
