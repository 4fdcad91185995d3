#include "core/platform/stall_reporter.h"

#include "core/platform/log.h"

#include <algorithm>

namespace orvo {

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
    if (m_lastTickNs > 0)
        m_longestNs = std::max(m_longestNs, now - m_lastTickNs - qint64(kTickMs) * 1'000'000);
    m_lastTickNs = now;
    if (now - m_periodStartNs < qint64(kReportMs) * 1'000'000)
        return;
    log(QStringLiteral("⏱️ BLOQUEO MÁXIMO DEL HILO DE INTERFAZ (10 s): %1 ms").arg(m_longestNs / 1'000'000));
    m_periodStartNs = now;
    m_longestNs = 0;
}

} // namespace orvo
