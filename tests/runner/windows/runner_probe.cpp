// Helper of the Windows runner's tests, run under Wine beside it:
//   runner_probe resources EXE   prints the icon group, version block and
//                                manifest read back from EXE's resources
//   runner_probe launch EXE      runs EXE with arguments that a Unix command
//                                line cannot carry (an unpaired surrogate, a
//                                surrogate pair) and returns its exit code
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t *text, int length = -1)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    if (length < 0)
        out.resize(out.size() - 1);
    return out;
}

int Resources(const wchar_t *exe)
{
    // Loading as a data file and image resource maps the executable without running any of its
    // code, which is enough for FindResourceW and LoadResource below.
    HMODULE image = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) {
        std::printf("error cannot_open=%lu\n", GetLastError());
        return 2;
    }
    HRSRC icon = FindResourceW(image, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    int iconCount = 0;
    if (icon) {
        // GRPICONDIR: reserved, type, count.
        const auto *header = static_cast<const WORD *>(LockResource(LoadResource(image, icon)));
        // A group icon resource starts with three WORDs (reserved, type, count), so header[2] is
        // the number of images in the group; a resource that cannot be locked reports 0 images.
        iconCount = header ? header[2] : 0;
    }
    std::printf("icon_group id=101 present=%d images=%d\n", icon ? 1 : 0, iconCount);

    HRSRC manifest = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    if (manifest) {
        const char *text = static_cast<const char *>(LockResource(LoadResource(image, manifest)));
        // The manifest bytes carry no terminator, so the length comes from SizeofResource.
        // Carriage returns and line feeds become spaces so the whole manifest prints as one output
        // line.
        std::string oneLine(text, SizeofResource(image, manifest));
        for (char &c : oneLine)
            if (c == '\r' || c == '\n')
                c = ' ';
        std::printf("manifest %s\n", oneLine.c_str());
    } else {
        std::printf("manifest (none)\n");
    }
    // The module is freed before the version queries because those read the file again by its
    // path, not through this handle.
    FreeLibrary(image);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe, &ignored);
    std::string block(size, '\0');
    // A size of 0 means there is no version resource. That case prints "version (none)" and still
    // returns 0, because a missing block is reported as output, not as a failure.
    if (!size || !GetFileVersionInfoW(exe, 0, size, block.data())) {
        std::printf("version (none)\n");
        return 0;
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &fixedSize) && fixed) {
        // Each 32-bit half holds two 16-bit parts, high word first. For example, MS 0x00010002 and
        // LS 0x00030004 print as 1.2.3.4.
        std::printf("fixed file=%u.%u.%u.%u product=%u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                    LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
                    HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
                    HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    }
    const wchar_t *names[] = {L"CompanyName",      L"FileDescription", L"FileVersion", L"InternalName",
                              L"LegalCopyright",   L"OriginalFilename", L"ProductName", L"ProductVersion"};
    for (const wchar_t *name : names) {
        // Only the string table under the key 040904e4 is queried. A block stored under any other
        // language and code page key prints no string lines.
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
        wchar_t *value = nullptr;
        UINT length = 0;
        // A name that is missing from the table is skipped silently, so only the strings that are
        // present appear in the output.
        if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void **>(&value), &length) && value)
            std::printf("string %s=%s\n", Utf8(name).c_str(), Utf8(value).c_str());
    }
    return 0;
}

int Launch(const wchar_t *exe)
{
    // "plain", an unpaired high surrogate, a television emoji (a valid pair).
    std::wstring commandLine = L"\"" + std::wstring(exe) + L"\" plain \xD800 \xD83D\xDCFA";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The executable is quoted as the first argument so a path with spaces stays one argument. The
    // command line is passed as a writable buffer, which CreateProcessW requires.
    if (!CreateProcessW(exe, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::printf("error cannot_start=%lu\n", GetLastError());
        return 2;
    }
    // The wait is limited to 60 seconds. A child that is still running then reports STILL_ACTIVE
    // (259) as its exit code.
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("exit_code %lu\n", code);
    // The probe exits with the child's code, so the test can check either the printed line or the
    // probe's own status.
    return static_cast<int>(code);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Both modes need exactly one EXE argument. Any other argument count or mode prints the usage
    // line and returns 2.
    if (argc == 3 && std::wstring(argv[1]) == L"resources")
        return Resources(argv[2]);
    if (argc == 3 && std::wstring(argv[1]) == L"launch")
        return Launch(argv[2]);
    std::fprintf(stderr, "usage: runner_probe resources|launch EXE\n");
    return 2;
}
