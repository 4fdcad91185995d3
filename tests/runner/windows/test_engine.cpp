// A test engine for the Windows runner: it implements the engine embedding
// boundary with a plain Win32 child window and writes what it is asked to the
// test log. It stands in data\app.dll beside the real orvo_player.exe.
//
// Driven by environment variables:
//   ORVO_TEST_ENGINE_LOG             the log file (Windows path)
//   ORVO_TEST_ENGINE_FAIL_CREATE=1   the view controller cannot be created
//   ORVO_TEST_ENGINE_FIRST_FRAME_MS  the first frame comes this long after the redraw request
//   ORVO_TEST_ENGINE_ENDS_RUN=N      the command line ends the run with exit code N
//   ORVO_TEST_ENGINE_SCENARIO        after the window is shown: "close" closes it at
//                                    once, "interact" exercises the host first
#include "orvo_embedding.h"
#include "test_log.h"

#include <cstdlib>
#include <string>

using orvo::testengine::Environment;
using orvo::testengine::Log;

// A registrar holds only the plugin name it was requested with. The plugin entry points at the end
// log that name.
struct OrvoPluginRegistrar {
    std::string name;
};

// The engine holds at most one pending next-frame callback with its user data, and a fixed pool of
// 8 registrars whose count is the next free slot.
struct OrvoEngine {
    OrvoVoidCallback nextFrame = nullptr;
    void *nextFrameData = nullptr;
    OrvoPluginRegistrar registrars[8];
    int registrarCount = 0;
};

struct OrvoView {
    HWND window = nullptr;
};

// The controller owns its engine and view by value, so the pointers handed out for them stay valid
// until OrvoViewControllerDestroy deletes it. handledMessage 0 means every offered message is
// passed back to the host.
struct OrvoViewController {
    OrvoEngine engine;
    OrvoView view;
    // createdAt is the tick base for every "ms=" value in the log.
    ULONGLONG createdAt = 0;
    // Top-level messages this engine answers itself: message -> result.
    UINT handledMessage = 0;
    LRESULT handledResult = 0;
};

namespace {

constexpr UINT_PTR kFirstFrameTimer = 1;
constexpr UINT_PTR kHalfwayTimer = 2;
constexpr UINT_PTR kScenarioTimer = 3;
constexpr wchar_t kViewClass[] = L"ORVO_TEST_ENGINE_VIEW";

// Only one controller is tracked. Creating another replaces this pointer, and destroying clears
// it, after which the helpers below return 0 or null.
OrvoViewController *g_controller = nullptr;

unsigned long SinceCreate()
{
    return g_controller ? static_cast<unsigned long>(GetTickCount64() - g_controller->createdAt) : 0;
}

HWND TopLevel()
{
    // The root of the view stops being the view itself only once the host has attached it to a
    // top-level window.
    return g_controller ? GetAncestor(g_controller->view.window, GA_ROOT) : nullptr;
}

int TopLevelVisible()
{
    HWND top = TopLevel();
    // A root that equals the view means the view is still unattached, so it counts as no visible
    // top-level window.
    return top && top != g_controller->view.window && IsWindowVisible(top) ? 1 : 0;
}

std::string Hex(const char *text)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two lowercase hex digits, so argument bytes are logged exactly, including
    // invalid UTF-8. For example, "é" (C3 A9) logs as c3a9. A null text gives an empty string.
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); c && *c; ++c) {
        hex += digits[*c >> 4];
        hex += digits[*c & 15];
    }
    return hex;
}

void LogChildPlacement(const char *when)
{
    HWND top = TopLevel();
    RECT client{};
    GetClientRect(top, &client);
    RECT child{};
    GetWindowRect(g_controller->view.window, &child);
    // Treating the RECT as two POINTs converts screen coordinates into the top-level window's
    // client coordinates, so the child can be compared directly with the client rectangle.
    MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT *>(&child), 2);
    Log("child_placement when=%s client=%ld,%ld,%ld,%ld child=%ld,%ld,%ld,%ld parent_is_top=%d", when, client.left,
        client.top, client.right, client.bottom, child.left, child.top, child.right, child.bottom,
        GetParent(g_controller->view.window) == top ? 1 : 0);
}

void LogTopLevel()
{
    HWND top = TopLevel();
    wchar_t title[64] = {};
    // The title is truncated to 63 characters, which fits the 256-byte UTF-8 buffer even at 3
    // bytes per unit (189 bytes).
    GetWindowTextW(top, title, 63);
    char titleUtf8[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, titleUtf8, sizeof titleUtf8, nullptr, nullptr);
    wchar_t className[128] = {};
    GetClassNameW(top, className, 127);
    char classUtf8[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, className, -1, classUtf8, sizeof classUtf8, nullptr, nullptr);
    RECT frame{};
    GetWindowRect(top, &frame);
    const LONG style = GetWindowLongW(top, GWL_STYLE);
    // "overlapped" is 1 only when every WS_OVERLAPPEDWINDOW bit is set, not just some of them.
    Log("top_level title=%s class=%s x=%ld y=%ld width=%ld height=%ld visible=%d overlapped=%d class_icon=%d",
        titleUtf8, classUtf8, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
        IsWindowVisible(top) ? 1 : 0, (style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW ? 1 : 0,
        GetClassLongPtrW(top, GCLP_HICON) ? 1 : 0);
}

// Exercises the host through its top-level window, as the system would.
void Interact()
{
    HWND top = TopLevel();
    HWND view = g_controller->view.window;
    LogChildPlacement("shown");

    // A font was installed or removed.
    LRESULT result = SendMessageW(top, WM_FONTCHANGE, 0, 0);
    // The logged result is whatever the host's window procedure returned for a message the engine
    // declined.
    Log("sent message=WM_FONTCHANGE handled_by_engine=0 result=%ld", static_cast<long>(result));

    // The user switched the apps' theme: the title bar follows.
    SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    Log("sent message=WM_DWMCOLORIZATIONCOLORCHANGED");

    // Moved to a monitor with another DPI: the suggested rectangle is taken.
    RECT suggested{100, 80, 1100, 780};
    // The new DPI (120) goes in both halves of wparam, and lparam points at the suggested frame.
    // The logged frame shows whether the host moved to 100,80,1100,780.
    SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    RECT frame{};
    GetWindowRect(top, &frame);
    Log("dpi_changed frame=%ld,%ld,%ld,%ld", frame.left, frame.top, frame.right, frame.bottom);

    // The user resizes the window.
    SetWindowPos(top, nullptr, 0, 0, 900, 640, SWP_NOMOVE | SWP_NOZORDER);
    LogChildPlacement("resized");

    // Activation gives the view the focus back.
    SetFocus(top);
    // Focusing the top-level window takes focus away from the view, so "before" expects 0. The
    // "after" line shows whether WM_ACTIVATE handling gave focus back to the view.
    Log("focus before_activate view_focused=%d", GetFocus() == view ? 1 : 0);
    SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
    Log("focus after_activate view_focused=%d", GetFocus() == view ? 1 : 0);

    // A message the engine handles goes no further.
    g_controller->handledMessage = WM_FONTCHANGE;
    // 4321 is a distinctive result, so the log shows that the host returned the engine's value
    // rather than its own.
    g_controller->handledResult = 4321;
    result = SendMessageW(top, WM_FONTCHANGE, 0, 0);
    Log("sent message=WM_FONTCHANGE handled_by_engine=1 result=%ld", static_cast<long>(result));
    // WM_SIZE is claimed with result 0. The resize that follows then shows whether the host
    // skipped its own layout of the child.
    g_controller->handledMessage = WM_SIZE;
    g_controller->handledResult = 0;
    SetWindowPos(top, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    LogChildPlacement("resized_handled_by_engine");
    // Clearing the message lets every later message reach the host again.
    g_controller->handledMessage = 0;

    // The close is posted, not sent, so it runs after Interact and the current timer message have
    // returned.
    PostMessageW(top, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_TIMER && g_controller) {
        // SetTimer repeats, so each timer is killed on its first tick to make every timer fire
        // once.
        KillTimer(window, wparam);
        if (wparam == kHalfwayTimer) {
            Log("halfway ms=%lu top_visible=%d", SinceCreate(), TopLevelVisible());
        } else if (wparam == kFirstFrameTimer) {
            Log("first_frame ms=%lu top_visible=%d", SinceCreate(), TopLevelVisible());
            OrvoEngine &engine = g_controller->engine;
            OrvoVoidCallback callback = engine.nextFrame;
            void *data = engine.nextFrameData;
            // The callback and its data are cleared before the call, so the callback runs at most
            // once and a callback it sets itself is not erased.
            engine.nextFrame = nullptr; // one-time
            engine.nextFrameData = nullptr;
            if (callback)
                callback(data);
            Log("after_first_frame ms=%lu top_visible=%d", SinceCreate(), TopLevelVisible());
            LogTopLevel();
            const std::wstring scenario = Environment(L"ORVO_TEST_ENGINE_SCENARIO");
            // The scenario is read only after the first frame. An unset or unknown value leaves
            // the window open.
            if (scenario == L"close")
                PostMessageW(TopLevel(), WM_CLOSE, 0, 0);
            else if (scenario == L"interact")
                SetTimer(window, kScenarioTimer, 50, nullptr);
        } else if (wparam == kScenarioTimer) {
            Interact();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

extern "C" {

uint32_t OrvoGetDpiForMonitor(OrvoNativeMonitor)
{
    // Every monitor reports 96 DPI.
    return 96;
}

void OrvoResyncOutputStreams(void)
{
    Log("resync_output_streams");
}

bool OrvoHandleCommandLine(int argc, const char *const *, int *exitCode)
{
    const std::wstring endsRun = Environment(L"ORVO_TEST_ENGINE_ENDS_RUN");
    Log("command_line argc=%d ends_run=%d", argc, endsRun.empty() ? 0 : 1);
    // A set but non-numeric value still ends the run, with exit code 0, because wcstol stops at
    // the first non-digit.
    if (endsRun.empty())
        return false;
    *exitCode = std::wcstol(endsRun.c_str(), nullptr, 10);
    return true;
}

OrvoViewControllerRef OrvoViewControllerCreate(int width, int height, const OrvoEngineProject *project)
{
    // project must be non-null, since its fields are read before anything else.
    Log("create width=%d height=%d assets=%s icu=%s library=%s argc=%d", width, height, project->assets_path,
        project->icu_data_path, project->app_library_path, project->entrypoint_argc);
    for (int i = 0; i < project->entrypoint_argc; ++i)
        Log("argument index=%d utf8_hex=%s", i, Hex(project->entrypoint_argv[i]).c_str());
    // Creation fails only when the value is exactly "1". It writes the failure line to stderr,
    // flushes it, and logs it.
    if (Environment(L"ORVO_TEST_ENGINE_FAIL_CREATE") == L"1") {
        std::fputs("Failed to create view controller.\n", stderr);
        std::fflush(stderr);
        Log("create_failed");
        return nullptr;
    }
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = ViewProcedure;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.lpszClassName = kViewClass;
    viewClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A second registration of the same class fails and the result is ignored, so a later create
    // reuses the class registered first.
    RegisterClassW(&viewClass);

    auto *controller = new OrvoViewController;
    controller->createdAt = GetTickCount64();
    // A child window parked under the message-only parent until the host
    // attaches it.
    controller->view.window = CreateWindowExW(0, kViewClass, L"view", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                              HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // The controller is published only after its window exists, so the timer handler never sees a
    // half-built controller.
    g_controller = controller;
    return controller;
}

void OrvoViewControllerDestroy(OrvoViewControllerRef controller)
{
    if (!controller)
        return;
    HWND top = TopLevel();
    // This records whether the host's top-level window still exists when the controller is
    // destroyed, which reveals the teardown order.
    Log("destroy top_level_alive=%d", top && top != controller->view.window && IsWindow(top) ? 1 : 0);
    DestroyWindow(controller->view.window);
    g_controller = nullptr;
    delete controller;
}

OrvoEngineRef OrvoViewControllerGetEngine(OrvoViewControllerRef controller)
{
    return &controller->engine;
}

OrvoViewRef OrvoViewControllerGetView(OrvoViewControllerRef controller)
{
    // A view whose window could not be created is reported as no view.
    return controller->view.window ? &controller->view : nullptr;
}

void OrvoViewControllerForceRedraw(OrvoViewControllerRef controller)
{
    const std::wstring delay = Environment(L"ORVO_TEST_ENGINE_FIRST_FRAME_MS");
    // An unset variable gives 0 ms, and non-numeric text also parses to 0.
    const UINT ms = delay.empty() ? 0 : static_cast<UINT>(std::wcstoul(delay.c_str(), nullptr, 10));
    Log("force_redraw first_frame_in_ms=%u", ms);
    // The halfway timer is set only when ms/2 is nonzero. For example, 500 logs "halfway" at about
    // 250 ms and the first frame at about 500 ms.
    if (ms >= 2)
        SetTimer(controller->view.window, kHalfwayTimer, ms / 2, nullptr);
    SetTimer(controller->view.window, kFirstFrameTimer, ms, nullptr);
}

bool OrvoViewControllerHandleTopLevelWindowProc(OrvoViewControllerRef controller, OrvoNativeWindow, uint32_t message,
                                                uintptr_t, intptr_t, intptr_t *result)
{
    // Because 0 means none, message 0 is never treated as handled.
    const bool handled = controller->handledMessage != 0 && message == controller->handledMessage;
    // Only these four messages are logged, so the log stays readable while the host offers every
    // message.
    if (message == WM_FONTCHANGE || message == WM_SIZE || message == WM_ACTIVATE || message == WM_DESTROY)
        Log("offered message=0x%04x handled=%d", message, handled ? 1 : 0);
    // *result is written only for a handled message, and the host keeps its own result otherwise.
    if (handled)
        *result = controller->handledResult;
    return handled;
}

OrvoNativeWindow OrvoViewGetNativeWindow(OrvoViewRef view)
{
    return reinterpret_cast<OrvoNativeWindow>(view->window);
}

void OrvoViewShow(OrvoViewRef)
{
    Log("view_show");
}

OrvoPluginRegistrarRef OrvoEngineGetPluginRegistrar(OrvoEngineRef engine, const char *pluginName)
{
    // A ninth request gets null, and the plugin then logs "(none)".
    if (engine->registrarCount == 8)
        return nullptr;
    OrvoPluginRegistrar &registrar = engine->registrars[engine->registrarCount++];
    // A null plugin name is stored as an empty string.
    registrar.name = pluginName ? pluginName : "";
    return &registrar;
}

void OrvoEngineSetNextFrameCallback(OrvoEngineRef engine, OrvoVoidCallback callback, void *userData)
{
    Log("next_frame_callback set=%d", callback ? 1 : 0);
    // Setting a callback replaces any pending one, and passing null clears it.
    engine->nextFrame = callback;
    engine->nextFrameData = userData;
}

void OrvoEngineReloadSystemFonts(OrvoEngineRef)
{
    Log("reload_system_fonts");
}

int OrvoEngineRunEventLoop(OrvoEngineRef)
{
    Log("run_event_loop");
    // Returns 0 at once without pumping any messages.
    return 0;
}

// The macro defines the five plugin entry points. Each one only logs its role and the registrar's
// name.
#define ORVO_TEST_PLUGIN(function, role)                                                                    \
    void function(OrvoPluginRegistrarRef registrar)                                                         \
    {                                                                                                       \
        Log("plugin role=%s registrar=%s", role, registrar ? registrar->name.c_str() : "(none)");           \
    }
ORVO_TEST_PLUGIN(OrvoMediaLibsPluginRegisterWithRegistrar, "media_libs")
ORVO_TEST_PLUGIN(OrvoVideoOutputPluginRegisterWithRegistrar, "video_output")
ORVO_TEST_PLUGIN(OrvoPermissionsPluginRegisterWithRegistrar, "permissions")
ORVO_TEST_PLUGIN(OrvoScreenInfoPluginRegisterWithRegistrar, "screen_info")
ORVO_TEST_PLUGIN(OrvoWindowManagerPluginRegisterWithRegistrar, "window_manager")
#undef ORVO_TEST_PLUGIN

} // extern "C"
