/*
 * Start-up tracing to standard error, gated by one environment check, with a Linux reading of the
 * process's age from /proc.
 */
#include "core/platform/startup_trace.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace orvo {

bool startupTraceEnabled()
{
    // The variable is read once, so setting or clearing it later in the run changes nothing.
    static const bool enabled = qEnvironmentVariableIsSet("ORVO_TRACE_STARTUP");
    return enabled;
}

qint64 msSinceProcessStart()
{
#ifdef _WIN32
    return -1;
#else
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Field 22 (starttime) follows the ")" that closes the command name.
    const char *p = std::strrchr(buf, ')');
    // p is the last ")" in the text. The command name inside the parentheses may itself contain
    // ")" or spaces, so an earlier one could lie inside it. With no ")" at all, the result is -1.
    if (!p)
        return -1;
    unsigned long long start = 0;
    int field = 2;
    // Counting starts at 2, the command name, and each space moves to the next field. At field 22
    // the number after that space is read; if the text ends first, start stays 0.
    for (const char *c = p + 1; *c && field < 22; ++c) {
        if (*c == ' ')
            ++field;
        if (field == 22) {
            start = std::strtoull(c + 1, nullptr, 10);
            break;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // starttime is counted in clock ticks since boot, the same base as CLOCK_BOOTTIME. Example:
    // with 100 ticks/s, start 12345 (123.45 s) and now 125.00 s, the result is 1550 ms.
    return qint64((double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(start) / ticks) * 1000.0);
#endif
}

void traceStartup(const QString &line)
{
    if (!startupTraceEnabled())
        return;
    std::fprintf(stderr, "orvo: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

} // namespace orvo
