#pragma once
// Measuring helpers shared by the benchmarks: a field of /proc/self/status,
// the calling thread's CPU time, the longest stall of the UI thread, and
// running the event loop for a while or until something happened.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace orvo {

// A number field ("VmRSS:", "Threads:") of a /proc/PID/status file; -1 when
// it cannot be read (the process is gone).
inline qint64 procStatusNumber(const QString &statusFile, const char *field)
{
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

inline qint64 procStatusKb(const char *field) { return procStatusNumber(QStringLiteral("/proc/self/status"), field); }

// Runs the event loop until `done` holds or `ms` have passed. The thread
// sleeps between events, as the application's own loop does: a loop that
// spins would take a core from the work being measured. A short timer wakes
// it to look at `done`, which another thread may have made true.
inline bool runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(2);
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

inline void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

inline qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Largest gap between ticks of a 1 ms timer on the UI thread. The thread's
// own CPU time within each gap is kept too: on a busy machine a gap can be
// time the thread spent waiting for a core rather than working.
class StallMonitor : public QObject
{
public:
    StallMonitor()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_maxGapNs = m_maxGapCpuNs = m_maxCpuNs = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuNs();
        m_timer.start();
    }
    void stop()
    {
        m_timer.stop();
        tick();
    }
    double longestMs() const { return m_maxGapNs / 1e6; }
    double longestGapCpuMs() const { return m_maxGapCpuNs / 1e6; }
    double longestCpuMs() const { return m_maxCpuNs / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        const qint64 gap = now - m_last;
        const qint64 gapCpu = cpu - m_lastCpu;
        if (gap > m_maxGapNs) {
            m_maxGapNs = gap;
            m_maxGapCpuNs = gapCpu;
        }
        m_maxCpuNs = std::max(m_maxCpuNs, gapCpu);
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && gap > 10'000'000)
            std::printf("    gap %.1f ms (thread CPU %.1f ms) ending at %.1f ms\n", gap / 1e6, gapCpu / 1e6, now / 1e6);
        m_last = now;
        m_lastCpu = cpu;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_maxGapNs = 0;
    qint64 m_maxGapCpuNs = 0;
    qint64 m_maxCpuNs = 0;
};

} // namespace orvo
