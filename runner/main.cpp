// orvo_player for Linux: the host of the application library. It loads the
// library from data/ beside its own executable (never the working directory)
// and drives it through the engine embedding in the Windows runner's order:
// create the view controller, register the plug-ins, show the window on the
// engine's first frame, run the loop, destroy the controller.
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
    // 1280 x 720 logical pixels, in the screen's physical pixels.
    const double scale = api->OrvoGetDpiForMonitor(0) / 96.0;
    std::unique_ptr<ViewController> controller =
        ViewController::Create(static_cast<int>(1280 * scale), static_cast<int>(720 * scale), project);
    if (!controller || !controller->engine() || !controller->view())
        return 1;

    RegisterNativePlugins(*api, controller->engine());
    OrvoViewRef view = controller->view();
    controller->SetNextFrameCallback([api, view] { api->OrvoViewShow(view); });
    controller->ForceRedraw();

    const int rc = api->OrvoEngineRunEventLoop(controller->engine());
    controller.reset();
    return rc == 0 ? 0 : 2;
}
