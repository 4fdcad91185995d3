#pragma once
// Opt-in measure of the UI thread's responsiveness for long runs (the soak
// benchmark): with ORVO_REPORT_STALLS=1 a 10 ms timer on the UI thread notes
// the longest wait beyond its interval, and every 10 s one line reports it
// with the CPU time the thread itself spent in that wait and the time it
// waited, ready, for a core (Linux; a long stall that is mostly the latter
// is the machine's load, one with neither is the thread blocked):
//   "⏱️ BLOQUEO MÁXIMO DEL HILO DE INTERFAZ (10 s): N ms (CPU del hilo: M ms, esperando CPU: W ms)"
// Off by default: then nothing is created and nothing runs.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace orvo {

class StallReporter : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 10;
    static constexpr int kReportMs = 10000;

    explicit StallReporter(QObject *parent = nullptr);
    // Starts one for the application when the environment asks for it.
    static void installIfRequested(QObject *owner);

private:
    void tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_lastRunDelayNs = 0;
    qint64 m_periodStartNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_longestCpuNs = 0;
    qint64 m_longestRunDelayNs = 0;
};

} // namespace orvo
