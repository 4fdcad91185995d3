// orvo_player for Windows: prepares a console when one is wanted, starts COM,
// opens the engine host window with the engine project of data\ and runs the
// message loop until the window is closed.
#include "engine_host_window.h"
#include "utils.h"

#include <objbase.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace orvo::runner;

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    // Output goes to the console of the program that started us; under a
    // debugger without one, to a console of our own.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        OpenConsoleForOutput();

    // The engine and the plug-ins may use COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::ForBaseFolder("data");
    project.entrypointArguments = CollectArguments();

    // --version, --help and arguments the library cannot read end the run
    // before any window. A library that cannot be loaded fails below, when
    // the window creates its view.
    std::string error;
    if (const EngineApi *api = EngineApi::Load(project.appLibraryPath, &error)) {
        if (const std::optional<int> exitCode = AnswerCommandLine(*api, project)) {
            CoUninitialize();
            return *exitCode;
        }
    }

    auto window = std::make_unique<EngineHostWindow>(project);
    if (!window->Open(L"ORVO", Win32Window::Point(10, 10), Win32Window::Size(1280, 720))) {
        window.reset();
        return EXIT_FAILURE;
    }
    window->SetQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return EXIT_SUCCESS;
}
