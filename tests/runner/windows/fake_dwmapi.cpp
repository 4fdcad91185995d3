// Stands in for the system's dwmapi.dll (the test loads it in its place): it
// records each window attribute the runner sets instead of setting it.
#include "test_log.h"

#include <cstring>

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute,
                                                                     LPCVOID data, DWORD size)
{
    DWORD value = 0;
    if (data && size >= 1 && size <= sizeof(value))
        std::memcpy(&value, data, size);
    orvo::testengine::Log("dwm_set_attribute attribute=%lu value=%lu size=%lu window_matches=%d",
                          static_cast<unsigned long>(attribute), static_cast<unsigned long>(value),
                          static_cast<unsigned long>(size), IsWindow(window) ? 1 : 0);
    return S_OK;
}
