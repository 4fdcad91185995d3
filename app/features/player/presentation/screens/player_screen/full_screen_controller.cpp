/*
 * Toggles the application window between full screen and a 1280 x 720 window through the window
 * service, logging each step. The window is asked for its state on every toggle, and
 * m_isFullScreen records only the result of the last toggle that succeeded.
 */
#include "features/player/presentation/screens/player_screen/full_screen_controller.h"

#include "core/platform/log.h"
#include "core/platform/window_manager.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"

#include <exception>

namespace orvo {

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
void logWindowError(const QString &what) { log(QStringLiteral("❌ Error en el gestor de ventanas: ") + what); }
} // namespace

FullScreenController::FullScreenController(PlayerScreenContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
}

void FullScreenController::onFullScreenButton()
{
    log(QStringLiteral("🔥 CLIC REGISTRADO A LA FUERZA"));
    toggleFullScreen();
}

void FullScreenController::toggleFullScreen()
{
    log(QStringLiteral("📺 Botón presionado. Consultando estado..."));
    WindowManager *windows = m_context.services().windows;
    if (!windows) {
        logWindowError(QStringLiteral("no window service"));
        return;
    }
    // The window service reports its failures as exceptions.
    try {
        // The window's own state decides the direction, not m_isFullScreen, so a state changed
        // elsewhere is still toggled the right way.
        const bool current = windows->isFullScreen();
        log(QStringLiteral("Estado actual: isFullScreen = ") + boolText(current));
        if (current) {
            log(QStringLiteral("⬇️ Achicando pantalla"));
            windows->setFullScreen(false);
            // Leaving full screen also un-maximizes the window before resizing it, then centres
            // the 1280 x 720 window.
            windows->restoreFromMaximized();
            windows->setSize(QSize(1280, 720));
            windows->center();
        } else {
            log(QStringLiteral("⬆️ Expandiendo pantalla"));
            windows->setFullScreen(true);
        }
        // Reached only when no call threw; a failure leaves m_isFullScreen as it was.
        m_isFullScreen = !current;
        if (m_context.mounted())
            m_context.refresh();
    } catch (const std::exception &e) {
        logWindowError(QString::fromUtf8(e.what()));
    }
}

} // namespace orvo
