#pragma once
// The player's full-screen toggle: it always asks the window first, then
// enters full screen or goes back to a centred 1280 x 720 window, and
// remembers what it did last (Escape leaves full screen only after it).
#include <QObject>

namespace orvo {

class PlayerScreenContext;

class FullScreenController : public QObject
{
    Q_OBJECT
public:
    explicit FullScreenController(PlayerScreenContext &context, QObject *parent = nullptr);

    // The window was last switched to full screen by the player.
    bool isFullScreen() const { return m_isFullScreen; }
    void toggleFullScreen();
    // The full-screen button's press: logged, then the toggle.
    void onFullScreenButton();

private:
    PlayerScreenContext &m_context;
    bool m_isFullScreen = false;
};

} // namespace orvo
