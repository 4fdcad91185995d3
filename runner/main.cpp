// orvo_player: the desktop host. It resolves data/ beside its own executable
// (never the working directory), loads the application library from there at
// run time and hands it the command-line arguments after the program name.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string executableDir()
{
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size()) {
            std::string path(buf.data(), static_cast<size_t>(n));
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

int failStart(const char *why)
{
    if (why && *why)
        std::fprintf(stderr, "%s\n", why);
    std::fprintf(stderr, "Failed to create view controller.\n");
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string dir = executableDir();
    if (dir.empty())
        return failStart("cannot resolve the program's folder");
    const std::string library = dir + "/data/libapp.so";

    void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return failStart(::dlerror());

    using Entry = int (*)(int, char **, const char *);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, "orvo_app_run"));
    if (!entry)
        return failStart(::dlerror());

    // The application gets argv[0] for Qt's sake; it does not read the rest.
    const int rc = entry(argc, argv, (dir + "/data").c_str());
    if (rc == 1)
        return failStart(nullptr);
    return rc;
}
