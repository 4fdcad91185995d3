// Loading the application library and driving its view controller.
#include "engine_embedding.h"

#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace orvo::runner {

namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
constexpr const char *kAppLibraryFile = "app.dll";

// Converts UTF-8 to UTF-16 for the wide Win32 loader. The first call passes no buffer and only
// measures the length. The length is given explicitly, so no terminator is counted. A conversion
// that fails (n <= 0) yields an empty string.
std::wstring Widen(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

// With length -1 the count includes the terminating null, so n - 1 characters are kept. A count of
// 1 or less (an empty input, or failure) gives an empty string.
std::string Narrow(const wchar_t *wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string utf8(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// Reads the calling thread's last error code, so it must be used right after the failing call and
// before any other system call.
std::string LastErrorText()
{
    return "Windows error " + std::to_string(GetLastError());
}
#else
constexpr char kSeparator = '/';
constexpr const char *kAppLibraryFile = "libapp.so";
#endif

// Anchors a relative path at the executable's folder, never the working directory. For example,
// folder "/opt/orvo" and "data/libapp.so" give "/opt/orvo/data/libapp.so". An empty result means
// the folder is unknown, and callers treat it as failure.
std::string Resolve(const std::string &relative)
{
    const std::string dir = ExecutableDirectory();
    if (dir.empty())
        return {};
    return dir + kSeparator + relative;
}

// The project's arguments as the C boundary takes them (valid while the
// project lives).
std::vector<const char *> ArgumentPointers(const EngineProject &project)
{
    // The pointers point into project's own strings. Changing entrypointArguments afterwards
    // invalidates them.
    std::vector<const char *> argv;
    argv.reserve(project.entrypointArguments.size());
    for (const std::string &arg : project.entrypointArguments)
        argv.push_back(arg.c_str());
    return argv;
}

} // namespace

// Only fills the three paths and leaves the arguments empty. For example, base "data" on Linux
// gives "data/assets", "data/icudt.dat" and "data/libapp.so". These stay relative until Load
// resolves them.
EngineProject EngineProject::ForBaseFolder(const std::string &base)
{
    EngineProject project;
    project.assetsPath = base + kSeparator + "assets";
    project.icuDataPath = base + kSeparator + "icudt.dat";
    project.appLibraryPath = base + kSeparator + kAppLibraryFile;
    return project;
}

std::string ExecutableDirectory()
{
    std::string path;
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // A result equal to the buffer size may be a truncated path, so the buffer doubles and the
        // call is repeated.
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    path = Narrow(buffer.c_str());
#else
    std::vector<char> buffer(4096);
    for (;;) {
        // readlink writes no terminator and returns the bytes it copied. A full buffer may be a
        // cut-off target, so it doubles and retries.
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (size_t(n) < buffer.size()) {
            path.assign(buffer.data(), size_t(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
#endif
    // A path with no separator yields an empty folder, which Resolve then reports as unresolvable.
    const auto slash = path.find_last_of(kSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The statics persist across calls. A repeat with the same relative path returns the same table. A
// different path fails, and error must be non-null for that case. A failed attempt leaves loaded
// false, so a later call tries again.
const EngineApi *EngineApi::Load(const std::string &relativeLibraryPath, std::string *error)
{
    // One library per process: the engine lives in it until the process ends.
    static std::mutex mutex;
    static std::string loadedPath;
    static EngineApi api;
    static bool loaded = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) {
        if (loadedPath == relativeLibraryPath)
            return &api;
        *error = "another engine library is already loaded: " + loadedPath;
        return nullptr;
    }
    const std::string path = Resolve(relativeLibraryPath);
    if (path.empty()) {
        *error = "cannot resolve the program's folder";
        return nullptr;
    }
#if defined(_WIN32)
    // The altered search path finds the library's own dependencies beside it.
    HMODULE handle = LoadLibraryExW(Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) {
        *error = "cannot load " + path + " (" + LastErrorText() + ")";
        return nullptr;
    }
    auto resolve = [&](const char *name) { return reinterpret_cast<void *>(GetProcAddress(handle, name)); };
#else
    // RTLD_NOW binds every symbol at load time, so a broken dependency fails here rather than at
    // first use. RTLD_LOCAL keeps the library's symbols out of the global scope.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        *error = why ? why : "cannot load " + path;
        return nullptr;
    }
    auto resolve = [&](const char *name) { return ::dlsym(handle, name); };
#endif
    EngineApi resolved;
    std::string missing;
// Every name in the list is still looked up, but only the first missing one is reported.
#define ORVO_RESOLVE(name)                                                                                  \
    resolved.name = reinterpret_cast<decltype(resolved.name)>(resolve(#name));                              \
    if (!resolved.name && missing.empty())                                                                  \
        missing = #name;
    ORVO_ENGINE_API_FUNCTIONS(ORVO_RESOLVE)
#undef ORVO_RESOLVE
    if (!missing.empty()) {
        // The library stays loaded: unloading a half-started toolkit is unsafe.
        *error = path + " does not provide " + missing;
        return nullptr;
    }
    // The shared table is published only after every lookup succeeded, so callers never see a
    // partly filled one.
    api = resolved;
    loadedPath = relativeLibraryPath;
    loaded = true;
    return &api;
}

// An empty reason prints only the fixed line, the same line the library writes when its own
// creation fails.
void ReportViewControllerFailure(const std::string &reason)
{
    if (!reason.empty())
        std::fprintf(stderr, "%s\n", reason.c_str());
    std::fprintf(stderr, "Failed to create view controller.\n");
    std::fflush(stderr);
}

std::optional<int> AnswerCommandLine(const EngineApi &api, const EngineProject &project)
{
    const std::vector<const char *> argv = ArgumentPointers(project);
    int exitCode = 0;
    // No arguments are passed as a null array with a count of 0. True means the run ends with
    // exitCode.
    if (api.OrvoHandleCommandLine(int(argv.size()), argv.empty() ? nullptr : argv.data(), &exitCode))
        return exitCode;
    return std::nullopt;
}

std::unique_ptr<ViewController> ViewController::Create(int width, int height, const EngineProject &project)
{
    std::string error;
    // A load failure prints its reason and the fixed line here. A creation failure inside the
    // library prints nothing more from this side.
    const EngineApi *api = EngineApi::Load(project.appLibraryPath, &error);
    if (!api) {
        ReportViewControllerFailure(error);
        return nullptr;
    }
    const std::vector<const char *> argv = ArgumentPointers(project);
    // The C strings borrow from project and argv, and they only need to outlive the create call.
    const OrvoEngineProject cProject{project.assetsPath.c_str(), project.icuDataPath.c_str(),
                                     project.appLibraryPath.c_str(), int(argv.size()),
                                     argv.empty() ? nullptr : argv.data()};
    // The library writes the failure line itself when its creation fails.
    OrvoViewControllerRef controller = api->OrvoViewControllerCreate(width, height, &cProject);
    if (!controller)
        return nullptr;
    return std::unique_ptr<ViewController>(new ViewController(api, controller));
}

// The engine and view are fetched once and may be null, which is why the methods below check them.
ViewController::ViewController(const EngineApi *api, OrvoViewControllerRef controller)
    : m_api(api), m_controller(controller)
{
    m_engine = m_api->OrvoViewControllerGetEngine(m_controller);
    m_view = m_api->OrvoViewControllerGetView(m_controller);
}

ViewController::~ViewController()
{
    // Clearing the callback first keeps the library from later calling RunNextFrameCallback with a
    // destroyed this.
    if (m_engine)
        m_api->OrvoEngineSetNextFrameCallback(m_engine, nullptr, nullptr);
    m_api->OrvoViewControllerDestroy(m_controller);
}

OrvoNativeWindow ViewController::nativeWindow() const
{
    // Without a view, the native window is reported as 0.
    return m_view ? m_api->OrvoViewGetNativeWindow(m_view) : 0;
}

void ViewController::ForceRedraw() { m_api->OrvoViewControllerForceRedraw(m_controller); }

std::optional<intptr_t> ViewController::HandleTopLevelWindowProc(OrvoNativeWindow window, uint32_t message,
                                                                 uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    if (m_api->OrvoViewControllerHandleTopLevelWindowProc(m_controller, window, message, wparam, lparam, &result))
        return result;
    return std::nullopt;
}

void ViewController::SetNextFrameCallback(std::function<void()> callback)
{
    if (!m_engine)
        return;
    m_nextFrame = std::move(callback);
    // An empty function clears the library's callback instead of registering the trampoline for
    // nothing.
    m_api->OrvoEngineSetNextFrameCallback(m_engine, m_nextFrame ? &ViewController::RunNextFrameCallback : nullptr,
                                          this);
}

void ViewController::RunNextFrameCallback(void *self)
{
    // One-time: dropped before it runs, so it may set a new one.
    auto *controller = static_cast<ViewController *>(self);
    std::function<void()> callback = std::move(controller->m_nextFrame);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    controller->m_nextFrame = nullptr;
    if (callback)
        callback();
}

void ViewController::ReloadSystemFonts()
{
    if (m_engine)
        m_api->OrvoEngineReloadSystemFonts(m_engine);
}

void RegisterNativePlugins(const EngineApi &api, OrvoEngineRef engine)
{
    struct Plugin {
        const char *name;
        decltype(EngineApi::OrvoMediaLibsPluginRegisterWithRegistrar) registerWith;
    };
    // Registration follows the order declared in the embedding header. Each function pointer is
    // non-null because Load rejects a library missing any of them.
    const Plugin plugins[] = {
        {ORVO_PLUGIN_MEDIA_LIBS, api.OrvoMediaLibsPluginRegisterWithRegistrar},
        {ORVO_PLUGIN_VIDEO_OUTPUT, api.OrvoVideoOutputPluginRegisterWithRegistrar},
        {ORVO_PLUGIN_PERMISSIONS, api.OrvoPermissionsPluginRegisterWithRegistrar},
        {ORVO_PLUGIN_SCREEN_INFO, api.OrvoScreenInfoPluginRegisterWithRegistrar},
        {ORVO_PLUGIN_WINDOW_MANAGER, api.OrvoWindowManagerPluginRegisterWithRegistrar},
    };
    for (const Plugin &plugin : plugins)
        plugin.registerWith(api.OrvoEngineGetPluginRegistrar(engine, plugin.name));
}

} // namespace orvo::runner
