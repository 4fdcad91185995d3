// The log the Windows test doubles share: one line per event, appended to
// the file named by ORVO_TEST_ENGINE_LOG (a Windows path). The test under
// tests/runner reads it back after the run.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace orvo::testengine {

inline std::wstring Environment(const wchar_t *name)
{
    wchar_t buffer[1024];
    const DWORD n = GetEnvironmentVariableW(name, buffer, DWORD(sizeof buffer / sizeof buffer[0]));
    if (n == 0 || n >= sizeof buffer / sizeof buffer[0])
        return {};
    return std::wstring(buffer, n);
}

inline void Log(const char *format, ...)
{
    const std::wstring path = Environment(L"ORVO_TEST_ENGINE_LOG");
    if (path.empty())
        return;
    FILE *file = _wfopen(path.c_str(), L"ab");
    if (!file)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

} // namespace orvo::testengine
