/*
 * Measures how late a 10 ms timer on the owning thread fires and, on Linux, how much of each delay
 * that thread spent running on a CPU or queued for one. The constructor starts a monotonic clock
 * and a precise repeating timer. Each tick compares its three readings with the previous tick's
 * and keeps the figures of the worst interval in the current period. Once the period has run out,
 * it logs those figures and starts a new period.
 */
#include "core/platform/stall_reporter.h"

#include "core/platform/log.h"

#include <algorithm>
#ifdef Q_OS_LINUX
#include <cstdio>
#include <ctime>
#endif

namespace orvo {
namespace {

// CPU time of the calling thread; 0 where the system does not say.
qint64 threadCpuNs()
{
#ifdef Q_OS_LINUX
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
#else
    return 0;
#endif
}

// Time the calling thread spent ready to run but waiting for a core; 0 where
// the system does not say.
qint64 threadRunDelayNs()
{
#ifdef Q_OS_LINUX
    // "<cpu ns> <run-queue wait ns> <slices>"
    char text[96] = {};
    // The "e" flag opens the file close-on-exec. A failed open or text that does not parse falls
    // through to 0, so the reported wait is then 0.
    if (FILE *f = std::fopen("/proc/thread-self/schedstat", "re")) {
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        unsigned long long cpu = 0, wait = 0;
        if (std::sscanf(text, "%llu %llu", &cpu, &wait) == 2)
            return qint64(wait);
    }
#endif
    return 0;
}

} // namespace

StallReporter::StallReporter(QObject *parent) : QObject(parent)
{
    // A precise timer keeps Qt from coarsening the 10 ms interval, so the lateness measured is the
    // thread's and not the timer's rounding.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &StallReporter::tick);
    m_clock.start();
    m_timer.start();
}

void StallReporter::installIfRequested(QObject *owner)
{
    if (qEnvironmentVariableIntValue("ORVO_REPORT_STALLS") == 1)
        new StallReporter(owner);
}

void StallReporter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 cpu = threadCpuNs();
    const qint64 runDelay = threadRunDelayNs();
    // The first tick has nothing to compare with. A tick that comes early gives a negative stall,
    // which never beats the starting maximum of 0. Example: ticks at 100 ms and 350 ms give 350 −
    // 100 − 10 = 240 ms.
    if (m_lastTickNs > 0) {
        const qint64 stall = now - m_lastTickNs - qint64(kTickMs) * 1'000'000;
        if (stall > m_longestNs) {
            m_longestNs = stall;
            // The CPU and run-queue figures are differences over that same worst interval, so they
            // describe it alone.
            m_longestCpuNs = cpu - m_lastCpuNs;
            m_longestRunDelayNs = runDelay - m_lastRunDelayNs;
        }
    }
    m_lastTickNs = now;
    m_lastCpuNs = cpu;
    m_lastRunDelayNs = runDelay;
    // m_periodStartNs starts at 0 on the clock started in the constructor, so the first line comes
    // about 10 s after construction. Later lines come 10 s after the tick that logged the previous
    // one.
    if (now - m_periodStartNs < qint64(kReportMs) * 1'000'000)
        return;
    log(QStringLiteral("⏱️ BLOQUEO MÁXIMO DEL HILO DE INTERFAZ (10 s): %1 ms (CPU del hilo: %2 ms, esperando CPU: %3 ms)")
            .arg(m_longestNs / 1'000'000)
            .arg(m_longestCpuNs / 1'000'000)
            .arg(m_longestRunDelayNs / 1'000'000));
    m_periodStartNs = now;
    // A period in which no tick came late therefore reports 0 ms.
    m_longestNs = 0;
    m_longestCpuNs = 0;
    m_longestRunDelayNs = 0;
}

} // namespace orvo
