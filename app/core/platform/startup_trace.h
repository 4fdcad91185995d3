#pragma once
// Start-up milestones on standard error, only when ORVO_TRACE_STARTUP is set:
// the start-up benchmark, the runner's tests and the package test read them.
#include <QString>

namespace orvo {

bool startupTraceEnabled();

// Milliseconds since the kernel started this process (10 ms resolution; -1
// where the system does not say).
qint64 msSinceProcessStart();

// Writes "orvo: " and `line` on standard error when tracing is on.
void traceStartup(const QString &line);

} // namespace orvo
