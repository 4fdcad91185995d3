// The host's side of the engine embedding: the engine project, and a view
// controller that loads the application library named by the project (at run
// time, from the folder of the executable) and drives it through the C
// boundary of embedding/orvo_embedding.h. Shared by the Linux host and the
// Windows runner; no toolkit here.
#pragma once

#include "orvo_embedding.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvo::runner {

// What the host tells the engine to load; paths are relative to the folder of
// the executable and handed to the embedding unchanged.
struct EngineProject {
    std::string assetsPath;
    std::string icuDataPath;
    std::string appLibraryPath;
    std::vector<std::string> entrypointArguments;

    // The project for the base folder (e.g. "data"), with this platform's
    // separator and file names.
    static EngineProject ForBaseFolder(const std::string &base);
};

// The functions of the boundary, resolved from one loaded library.
struct EngineApi {
#define ORVO_ENGINE_API_FUNCTIONS(X)                                                                        \
    X(OrvoGetDpiForMonitor)                                                                                 \
    X(OrvoResyncOutputStreams)                                                                              \
    X(OrvoHandleCommandLine)                                                                                \
    X(OrvoViewControllerCreate)                                                                             \
    X(OrvoViewControllerDestroy)                                                                            \
    X(OrvoViewControllerGetEngine)                                                                          \
    X(OrvoViewControllerGetView)                                                                            \
    X(OrvoViewControllerForceRedraw)                                                                        \
    X(OrvoViewControllerHandleTopLevelWindowProc)                                                           \
    X(OrvoViewGetNativeWindow)                                                                              \
    X(OrvoViewShow)                                                                                         \
    X(OrvoEngineGetPluginRegistrar)                                                                         \
    X(OrvoEngineSetNextFrameCallback)                                                                       \
    X(OrvoEngineReloadSystemFonts)                                                                          \
    X(OrvoEngineRunEventLoop)                                                                               \
    X(OrvoMediaLibsPluginRegisterWithRegistrar)                                                             \
    X(OrvoVideoOutputPluginRegisterWithRegistrar)                                                           \
    X(OrvoPermissionsPluginRegisterWithRegistrar)                                                           \
    X(OrvoScreenInfoPluginRegisterWithRegistrar)                                                            \
    X(OrvoWindowManagerPluginRegisterWithRegistrar)
#define ORVO_DECLARE_POINTER(name) decltype(&::name) name = nullptr;
    ORVO_ENGINE_API_FUNCTIONS(ORVO_DECLARE_POINTER)
#undef ORVO_DECLARE_POINTER

    // Loads the library once per process (relative to the executable's
    // folder) and resolves every function. nullptr, with the reason in
    // *error, when the library or one of its functions is missing.
    static const EngineApi *Load(const std::string &relativeLibraryPath, std::string *error);
};

// The folder that holds the running executable (no trailing separator).
std::string ExecutableDirectory();

// The engine's view controller as the host sees it. Destroying it
// destroys the view and ends the engine.
class ViewController
{
public:
    // Loads the engine and creates its view of width x height physical
    // pixels. On failure writes "Failed to create view controller." to
    // standard error (the library writes it when its own creation fails) and
    // returns nullptr.
    static std::unique_ptr<ViewController> Create(int width, int height, const EngineProject &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    const EngineApi &api() const { return *m_api; }
    OrvoEngineRef engine() const { return m_engine; }
    OrvoViewRef view() const { return m_view; }
    OrvoNativeWindow nativeWindow() const;
    void ForceRedraw();
    // The engine's answer to a top-level window message, or nothing when the
    // host must handle it.
    std::optional<intptr_t> HandleTopLevelWindowProc(OrvoNativeWindow window, uint32_t message, uintptr_t wparam,
                                                      intptr_t lparam);
    // Runs `callback` once after the engine's next frame.
    void SetNextFrameCallback(std::function<void()> callback);
    void ReloadSystemFonts();

private:
    ViewController(const EngineApi *api, OrvoViewControllerRef controller);
    static void RunNextFrameCallback(void *self);

    const EngineApi *m_api;
    OrvoViewControllerRef m_controller;
    OrvoEngineRef m_engine = nullptr;
    OrvoViewRef m_view = nullptr;
    std::function<void()> m_nextFrame;
};

// Asks the library whether the project's arguments end the run (--version,
// --help, arguments it cannot read): its exit code then, nothing otherwise.
std::optional<int> AnswerCommandLine(const EngineApi &api, const EngineProject &project);

// Registers the five native plug-ins with the engine, in their fixed order.
void RegisterNativePlugins(const EngineApi &api, OrvoEngineRef engine);

// Writes the line every failed start of the engine ends with.
void ReportViewControllerFailure(const std::string &reason);

} // namespace orvo::runner
