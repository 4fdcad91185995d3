#include "features/player/presentation/screens/player_screen/full_screen_controller.h"

#include "core/platform/log.h"
#include "core/platform/window_manager.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"

#include <exception>

namespace orvo {

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

FullScreenController::FullScreenController(PlayerScreenContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
}

void FullScreenController::onFullScreenButton()
{
    log(QStringLiteral("🔥 CLIC REGISTRADO A LA FUERZA"));
    _toggleFullScreen();
}

void FullScreenController::_toggleFullScreen()
{
    log(QStringLiteral("📺 Botón presionado. Consultando estado..."));
    try {
        WindowManager *windows = m_context.services().windows;
        if (!windows)
            throw WindowManagerError("no window service");
        const bool current = windows->isFullScreen();
        log(QStringLiteral("Estado actual: isFullScreen = ") + boolText(current));
        if (current) {
            log(QStringLiteral("⬇️ Achicando pantalla"));
            windows->setFullScreen(false);
            windows->restoreFromMaximized();
            windows->setSize(QSize(1280, 720));
            windows->center();
        } else {
            log(QStringLiteral("⬆️ Expandiendo pantalla"));
            windows->setFullScreen(true);
        }
        m_isFullScreen = !current;
        if (m_context.mounted())
            m_context.refresh();
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Error en el gestor de ventanas: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace orvo
