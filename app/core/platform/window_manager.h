#pragma once
// Window management for the start-up preparation and the player's full-screen
// toggle. Calls are synchronous here; a failure is reported as an exception
// (WindowManagerError) so callers can log it the way they log an async error.
#include <QObject>
#include <QPointer>
#include <QSize>
#include <stdexcept>

#include <QWindow>

namespace orvo {

class WindowManagerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class WindowManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual ~WindowManager() = default;

    void setWindow(QWindow *window) { m_window = window; }
    QWindow *window() const { return m_window; }

    virtual bool isFullScreen() const;
    virtual void setFullScreen(bool on);
    virtual bool isMaximized() const;
    virtual void restoreFromMaximized();
    virtual bool isMinimized() const;
    virtual void restore();
    virtual void setSize(QSize logical);
    virtual void setMinimumSize(QSize logical);
    virtual void setTitle(const QString &title);
    // Centres within the available area of the screen under the mouse
    // pointer (the primary screen when none contains it).
    virtual void center();
    virtual void showAndFocus();

    // The start-up preparation: leave full screen, un-maximise, un-minimise,
    // 1280 x 720 centred, minimum 800 x 600, title, then show and focus; in
    // TV mode (`fullScreen`) the window is then shown full screen.
    void prepareStartupWindow(bool fullScreen = false);

protected:
    QWindow *requireWindow() const;
    QPointer<QWindow> m_window;
};

} // namespace orvo
