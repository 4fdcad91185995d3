// orvo_player for Linux: the host of the application library. It loads the
// library from data/ beside its own executable (never the working directory),
// lets it answer the command line first (--version and --help end the run
// there, before any window), then drives it through the engine embedding:
// create the view controller, register the plug-ins, show the window, run the
// loop, destroy the controller.
//
// Unlike the Windows runner, which shows its window after the engine's first
// frame, the window is shown at once: its native window is cleared to the
// theme's dark background until the engine draws, so no light frame is seen,
// and nothing has to be drawn offscreen first.
#include "engine_embedding.h"

using namespace orvo::runner;

int main(int argc, char **argv)
{
    EngineProject project = EngineProject::ForBaseFolder("data");
    for (int i = 1; i < argc; ++i)
        project.entrypointArguments.emplace_back(argv[i]);

    std::string error;
    const EngineApi *api = EngineApi::Load(project.appLibraryPath, &error);
    if (!api) {
        ReportViewControllerFailure(error);
        return 1;
    }
    if (const std::optional<int> exitCode = AnswerCommandLine(*api, project))
        return *exitCode;

    // 1280 x 720 logical pixels, in the screen's physical pixels.
    const double scale = api->OrvoGetDpiForMonitor(0) / 96.0;
    std::unique_ptr<ViewController> controller =
        ViewController::Create(static_cast<int>(1280 * scale), static_cast<int>(720 * scale), project);
    if (!controller || !controller->engine() || !controller->view())
        return 1;

    RegisterNativePlugins(*api, controller->engine());
    api->OrvoViewShow(controller->view());
    controller->ForceRedraw();

    const int rc = api->OrvoEngineRunEventLoop(controller->engine());
    controller.reset();
    return rc == 0 ? 0 : 2;
}
