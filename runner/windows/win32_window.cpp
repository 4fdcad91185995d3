/*
 * Creates the runner's top-level window and sends its messages to the C++ object that owns it.
 * Open registers the class on first use, scales the logical origin and size by the DPI of the
 * nearest monitor, and passes this through CreateWindowExW. WindowProcedure stores that pointer at
 * WM_NCCREATE and forwards later messages to the virtual HandleMessage. Close and WM_DESTROY call
 * each other, and a process-wide count of live objects decides when the class is unregistered.
 */
#include "win32_window.h"

#include "resource.h"
#include "utils.h"

#include <dwmapi.h>

namespace orvo::runner {

namespace {

// Immersive dark mode; named in newer SDKs only.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr const wchar_t kWindowClassName[] = L"MIRADEL_RUNNER_WIN32_WINDOW";
constexpr const wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";

// Live Win32Window objects; the class is unregistered when it falls to 0.
int g_activeWindowCount = 0;

using EnableNonClientDpiScalingFunction = BOOL(__stdcall *)(HWND);

// Scales the title bar and borders with the DPI (Windows 10 1607 and later).
void EnableFullDpiSupportIfAvailable(HWND window)
{
    // The function is looked up at run time, so creating the window does not depend on it.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFunction>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

// The result is truncated: 1280 logical units at factor 1.5 give 1920, and 10 at factor 1.25 give
// 12.
int Scale(unsigned int logical, double factor)
{
    return static_cast<int>(logical * factor);
}

} // namespace

// Registers the window class on first use and keeps it for the process.
class WindowClassRegistration
{
public:
    // A function-local static, built on the first call and shared by every window.
    static WindowClassRegistration &Instance()
    {
        static WindowClassRegistration instance;
        return instance;
    }

    const wchar_t *ClassName()
    {
        if (!m_registered) {
            WNDCLASSW windowClass{};
            // CS_HREDRAW and CS_VREDRAW repaint the whole window on any resize. With no background
            // brush, the system erases nothing itself.
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.cbClsExtra = 0;
            windowClass.cbWndExtra = 0;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
            windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            windowClass.hbrBackground = nullptr;
            windowClass.lpszMenuName = nullptr;
            windowClass.lpszClassName = kWindowClassName;
            windowClass.lpfnWndProc = Win32Window::WindowProcedure;
            RegisterClassW(&windowClass);
            m_registered = true;
        }
        return kWindowClassName;
    }

    void Unregister()
    {
        UnregisterClassW(kWindowClassName, nullptr);
        m_registered = false;
    }

private:
    bool m_registered = false;
};

void ApplyTitleBarTheme(HWND window)
{
    DWORD lightMode = 0;
    DWORD size = sizeof(lightMode);
    // RRF_RT_REG_DWORD accepts only a DWORD value. A missing key, or a value of another type,
    // leaves the title bar as it is.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme, RRF_RT_REG_DWORD,
                                        nullptr, &lightMode, &size);
    if (status != ERROR_SUCCESS)
        return;
    BOOL enableDarkMode = lightMode == 0;
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &enableDarkMode, sizeof(enableDarkMode));
}

Win32Window::Win32Window() { ++g_activeWindowCount; }

// The count drops before Close runs, so destroying the last live window also unregisters the
// class.
Win32Window::~Win32Window()
{
    --g_activeWindowCount;
    Close();
}

bool Win32Window::Open(const std::wstring &title, const Point &origin, const Size &size)
{
    Close();
    const wchar_t *className = WindowClassRegistration::Instance().ClassName();

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    // A monitor at 144 DPI gives 1.5, so a 1280 x 720 request becomes 1920 x 1080 physical pixels.
    const double scale = GetMonitorDpi(monitor) / 96.0;

    // The window is created without WS_VISIBLE, so it stays hidden until ShowOnScreen. The this
    // pointer arrives as lpCreateParams in WM_NCCREATE.
    HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, Scale(origin.x, scale),
                                  Scale(origin.y, scale), Scale(size.width, scale), Scale(size.height, scale),
                                  nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return OnWindowCreated();
}

bool Win32Window::ShowOnScreen()
{
    return ShowWindow(m_windowHandle, SW_SHOWNORMAL);
}

void Win32Window::Close()
{
    // The hook runs while the native window still exists. DestroyWindow then sends WM_DESTROY,
    // where HandleMessage clears the handle and calls Close again; that second call runs the hook
    // again but skips DestroyWindow.
    OnWindowClosing();
    if (m_windowHandle) {
        DestroyWindow(m_windowHandle);
        m_windowHandle = nullptr;
    }
    if (g_activeWindowCount == 0)
        WindowClassRegistration::Instance().Unregister();
}

void Win32Window::AttachContent(HWND content)
{
    m_childContent = content;
    // The content becomes a child of this window and is sized to the whole client area; WM_SIZE
    // keeps it that size afterwards.
    SetParent(content, m_windowHandle);
    const RECT frame = ClientArea();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, true);
    SetFocus(m_childContent);
}

RECT Win32Window::ClientArea() const
{
    RECT frame{};
    GetClientRect(m_windowHandle, &frame);
    return frame;
}

bool Win32Window::OnWindowCreated() { return true; }

void Win32Window::OnWindowClosing() {}

Win32Window *Win32Window::FromHandle(HWND window) noexcept
{
    return reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // Messages that arrive before WM_NCCREATE find no pointer in GWLP_USERDATA and get the default
    // handling. From WM_NCCREATE on, the object is stored so FromHandle finds it. WM_NCCREATE
    // itself still goes to DefWindowProcW, whose answer lets creation continue.
    if (message == WM_NCCREATE) {
        auto *create = reinterpret_cast<CREATESTRUCTW *>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        EnableFullDpiSupportIfAvailable(window);
        static_cast<Win32Window *>(create->lpCreateParams)->m_windowHandle = window;
    } else if (Win32Window *that = FromHandle(window)) {
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // The handle is cleared first, so the Close below does not destroy the window a second
        // time.
        m_windowHandle = nullptr;
        Close();
        if (m_quitWhenClosed)
            PostQuitMessage(0);
        return 0;

    case WM_DPICHANGED: {
        // lparam holds the position and size suggested for the new DPI, and the window takes them
        // unchanged.
        auto *suggested = reinterpret_cast<RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_childContent) {
            const RECT frame = ClientArea();
            MoveWindow(m_childContent, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                       TRUE);
        }
        return 0;

    case WM_ACTIVATE:
        if (m_childContent)
            SetFocus(m_childContent);
        return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    }
    // The message's own window: after WM_DESTROY m_windowHandle is cleared,
    // and the default handling of WM_NCDESTROY must still reach the window.
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace orvo::runner
