/*
 * Drives one QWindow held through a QPointer. Every operation goes through requireWindow, which
 * throws WindowManagerError while no window is set or after it has been destroyed.
 * prepareStartupWindow chains the operations in a fixed order and turns any such throw into one
 * log line. Steps already done before the throw stay in effect.
 */
#include "core/platform/window_manager.h"

#include "core/platform/log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace orvo {

QWindow *WindowManager::requireWindow() const
{
    // The QPointer turns null when the window is destroyed, so this also covers a window that is
    // gone since setWindow.
    if (!m_window)
        throw WindowManagerError("no window");
    return m_window;
}

bool WindowManager::isFullScreen() const { return requireWindow()->windowStates() & Qt::WindowFullScreen; }

void WindowManager::setFullScreen(bool on)
{
    QWindow *w = requireWindow();
    // Leaving full screen clears only that bit, so a maximised or minimised state set alongside it
    // stays.
    if (on) {
        // Without a window manager (a bare X session on a living-room box)
        // nobody sizes a full-screen window: it covers its screen itself.
        if (QScreen *screen = w->screen())
            w->setGeometry(screen->geometry());
        w->showFullScreen();
    } else
        w->setWindowStates(w->windowStates() & ~Qt::WindowFullScreen);
}

bool WindowManager::isMaximized() const { return requireWindow()->windowStates() & Qt::WindowMaximized; }

void WindowManager::restoreFromMaximized()
{
    QWindow *w = requireWindow();
    w->setWindowStates(w->windowStates() & ~Qt::WindowMaximized);
}

bool WindowManager::isMinimized() const { return requireWindow()->windowStates() & Qt::WindowMinimized; }

void WindowManager::restore()
{
    QWindow *w = requireWindow();
    w->setWindowStates(w->windowStates() & ~Qt::WindowMinimized);
}

void WindowManager::setSize(QSize logical) { requireWindow()->resize(logical); }

void WindowManager::setMinimumSize(QSize logical) { requireWindow()->setMinimumSize(logical); }

void WindowManager::setTitle(const QString &title) { requireWindow()->setTitle(title); }

void WindowManager::center()
{
    QWindow *w = requireWindow();
    // Example: an available area of 1920 x 1080 at (0, 0) and a 1280 x 720 window give the
    // position (320, 180). A window larger than the area gets negative offsets and overhangs both
    // sides equally.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, the window is left where it is.
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = w->size();
    w->setPosition(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void WindowManager::showAndFocus()
{
    QWindow *w = requireWindow();
    w->show();
    w->requestActivate();
}

void WindowManager::prepareStartupWindow(bool fullScreen)
{
    try {
        if (isFullScreen())
            setFullScreen(false);
        if (isMaximized())
            restoreFromMaximized();
        if (isMinimized())
            restore();
        // The size is set before center because center reads the window's current size.
        setSize(QSize(1280, 720));
        center();
        setMinimumSize(QSize(800, 600));
        setTitle(QStringLiteral("ORVO"));
        if (fullScreen) {
            // Shown full screen; the normal geometry above is where leaving
            // full screen returns to. (show() would make it normal again.)
            setFullScreen(true);
            requireWindow()->requestActivate();
        } else {
            showAndFocus();
        }
    } catch (const std::exception &e) {
        // WindowManagerError derives from std::runtime_error, so this catch reaches it as well as
        // any other std::exception.
        log(QStringLiteral("❌ Error en el gestor de ventanas: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace orvo
