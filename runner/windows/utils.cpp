/*
 * Windows helpers for the runner's start: a console for output, the command line as UTF-8 texts,
 * and the DPI of a monitor. OpenConsoleForOutput also has the engine library re-synchronise its
 * own streams, loading the library through EngineApi::Load when needed.
 */
#include "utils.h"

#include "engine_embedding.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

namespace orvo::runner {

void OpenConsoleForOutput()
{
    if (!AllocConsole())
        return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    // The engine's own streams follow (its library is loaded here if needed;
    // without one there is nothing to re-synchronise).
    std::string error;
    if (const EngineApi *api = EngineApi::Load(EngineProject::ForBaseFolder("data").appLibraryPath, &error))
        api->OrvoResyncOutputStreams();
}

std::vector<std::string> CollectArguments()
{
    int argc = 0;
    // CommandLineToArgvW allocates one block, which LocalFree releases below; if the call fails
    // there are no arguments at all.
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return {};
    std::vector<std::string> arguments;
    // The first element is the program path.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(ToUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

std::string ToUtf8(const wchar_t *utf16)
{
    if (!utf16)
        return {};
    // With length -1 the size counts the terminating NUL: L"ab" gives 3, so 2 bytes are kept, and
    // an empty text gives 1 and returns empty. WC_ERR_INVALID_CHARS makes the call fail with 0 on
    // an unpaired surrogate.
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0, nullptr, nullptr);
    const int targetLength = size - 1; // without the terminating NUL
    if (targetLength <= 0)
        return {};
    std::string utf8(static_cast<size_t>(targetLength), '\0');
    // The explicit length leaves the NUL out, so the conversion fills exactly the targetLength
    // bytes of utf8.
    const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, static_cast<int>(wcslen(utf16)),
                                              utf8.data(), targetLength, nullptr, nullptr);
    if (converted == 0)
        return {};
    return utf8;
}

unsigned int GetMonitorDpi(HMONITOR monitor)
{
    // Per-monitor DPI (Windows 8.1 and later); the system DPI before that.
    using GetDpiForMonitorFunction = HRESULT(__stdcall *)(HMONITOR, int, UINT *, UINT *);
    constexpr int kEffectiveDpi = 0;
    // Shcore.dll is loaded at run time, so the program still starts where GetDpiForMonitor does
    // not exist.
    if (HMODULE shcore = LoadLibraryA("Shcore.dll")) {
        auto query = reinterpret_cast<GetDpiForMonitorFunction>(
            reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT dpiX = 0;
        UINT dpiY = 0;
        const bool answered = query && SUCCEEDED(query(monitor, kEffectiveDpi, &dpiX, &dpiY)) && dpiX > 0;
        FreeLibrary(shcore);
        if (answered)
            return dpiX;
    }
    unsigned int dpi = 96;
    if (HDC screen = GetDC(nullptr)) {
        const int logPixels = GetDeviceCaps(screen, LOGPIXELSX);
        if (logPixels > 0)
            dpi = static_cast<unsigned int>(logPixels);
        ReleaseDC(nullptr, screen);
    }
    return dpi;
}

} // namespace orvo::runner
