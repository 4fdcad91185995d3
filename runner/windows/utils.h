// Console, command line and display helpers of the Windows runner.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orvo::runner {

// Opens a new console and points standard output and error at it.
void OpenConsoleForOutput();

// The command-line arguments after the program path, as UTF-8 texts; an
// argument that cannot be converted is an empty text in its place.
std::vector<std::string> CollectArguments();

// UTF-16 to UTF-8; empty for no input and for text that cannot be converted
// (an unpaired surrogate).
std::string ToUtf8(const wchar_t *utf16);

// Dots per inch of a monitor (96 when the system cannot tell).
unsigned int GetMonitorDpi(HMONITOR monitor);

} // namespace orvo::runner
