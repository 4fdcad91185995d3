/*
 * Starts the engine inside the window once the native window exists, gives the engine every
 * message first, and stops the engine before the window goes. The engine's view becomes the child
 * content, and the window shows itself from the callback that follows the engine's first frame.
 */
#include "engine_host_window.h"

namespace orvo::runner {

EngineHostWindow::EngineHostWindow(const EngineProject &project) : m_project(project) {}

// The reset happens here because once the base destructor runs Close, its call to OnWindowClosing
// reaches the base's empty hook, not this class.
EngineHostWindow::~EngineHostWindow()
{
    // The engine ends before the project copy and the native window go.
    m_viewController.reset();
}

bool EngineHostWindow::OnWindowCreated()
{
    if (!Win32Window::OnWindowCreated())
        return false;
    const RECT frame = ClientArea();
    m_viewController.reset();
    m_viewController = ViewController::Create(frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (!m_viewController || !m_viewController->engine() || !m_viewController->view())
        return false;
    RegisterNativePlugins(m_viewController->api(), m_viewController->engine());
    AttachContent(reinterpret_cast<HWND>(m_viewController->nativeWindow()));
    // Shown only once the engine has drawn its first frame.
    m_viewController->SetNextFrameCallback([this] { ShowOnScreen(); });
    m_viewController->ForceRedraw();
    return true;
}

void EngineHostWindow::OnWindowClosing()
{
    // The member is emptied before the controller is destroyed, so HandleMessage sees no
    // controller while the engine ends, and a second call finds nothing to do.
    if (m_viewController)
        std::unique_ptr<ViewController>(std::move(m_viewController)).reset();
}

LRESULT EngineHostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    if (m_viewController) {
        const std::optional<intptr_t> handled = m_viewController->HandleTopLevelWindowProc(
            reinterpret_cast<OrvoNativeWindow>(window), message, static_cast<uintptr_t>(wparam),
            static_cast<intptr_t>(lparam));
        if (handled)
            return *handled;
    }
    if (message == WM_FONTCHANGE && m_viewController && m_viewController->engine())
        m_viewController->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

} // namespace orvo::runner
