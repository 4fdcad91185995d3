// The runner's one window: once the native window exists it starts the UI
// engine with the engine project, registers the native plug-ins, makes the
// engine's view its child content and shows itself after the engine's first
// frame. The engine gets the first chance at every window message.
#pragma once

#include "engine_embedding.h"
#include "win32_window.h"

#include <memory>

namespace orvo::runner {

class EngineHostWindow : public Win32Window
{
public:
    explicit EngineHostWindow(const EngineProject &project);
    ~EngineHostWindow() override;

protected:
    bool OnWindowCreated() override;
    void OnWindowClosing() override;
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;

private:
    EngineProject m_project;
    std::unique_ptr<ViewController> m_viewController;
};

} // namespace orvo::runner
