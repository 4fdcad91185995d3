#include "core/platform/stall_reporter.h"

#include "core/platform/log.h"

#include <algorithm>
#ifdef Q_OS_LINUX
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

} // namespace

StallReporter::StallReporter(QObject *parent) : QObject(parent)
{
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
    if (m_lastTickNs > 0) {
        const qint64 stall = now - m_lastTickNs - qint64(kTickMs) * 1'000'000;
        if (stall > m_longestNs) {
            m_longestNs = stall;
            m_longestCpuNs = cpu - m_lastCpuNs;
        }
    }
    m_lastTickNs = now;
    m_lastCpuNs = cpu;
    if (now - m_periodStartNs < qint64(kReportMs) * 1'000'000)
        return;
    log(QStringLiteral("⏱️ BLOQUEO MÁXIMO DEL HILO DE INTERFAZ (10 s): %1 ms (CPU del hilo: %2 ms)")
            .arg(m_longestNs / 1'000'000)
            .arg(m_longestCpuNs / 1'000'000));
    m_periodStartNs = now;
    m_longestNs = 0;
    m_longestCpuNs = 0;
}

} // namespace orvo
