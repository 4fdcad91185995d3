// The runner's top-level window: registers its class once per process,
// creates a DPI-scaled overlapped window, follows the user's light or dark
// app theme for the title bar and keeps one child window filling its client
// area. EngineHostWindow derives from it.
#pragma once

#include <windows.h>

#include <string>

namespace orvo::runner {

class Win32Window
{
public:
    struct Point {
        Point(unsigned int x, unsigned int y) : x(x), y(y) {}
        unsigned int x;
        unsigned int y;
    };
    struct Size {
        Size(unsigned int width, unsigned int height) : width(width), height(height) {}
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window &) = delete;
    Win32Window &operator=(const Win32Window &) = delete;

    // Creates the native window, hidden, with origin and size in logical
    // units scaled to the DPI of the monitor nearest the origin. True when
    // the window exists and OnWindowCreated succeeded.
    bool Open(const std::wstring &title, const Point &origin, const Size &size);
    // Shows the window in its normal state; ShowWindow's result.
    bool ShowOnScreen();
    // Destroys the native window; also run by destruction.
    void Close();
    // Makes `content` the child that fills the client area and has the focus.
    void AttachContent(HWND content);
    HWND GetHandle() const { return m_windowHandle; }
    RECT ClientArea() const;
    void SetQuitWhenClosed(bool quitWhenClosed) { m_quitWhenClosed = quitWhenClosed; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // Runs once the native window exists; false makes Open fail.
    virtual bool OnWindowCreated();
    // Runs before the native window is destroyed.
    virtual void OnWindowClosing();

private:
    friend class WindowClassRegistration;
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window *FromHandle(HWND window) noexcept;

    HWND m_windowHandle = nullptr;
    HWND m_childContent = nullptr;
    bool m_quitWhenClosed = false;
};

// Requests the dark title bar when the user's apps use the dark theme
// ("AppsUseLightTheme" 0), the light one for 1, and changes nothing when the
// value cannot be read.
void ApplyTitleBarTheme(HWND window);

} // namespace orvo::runner
