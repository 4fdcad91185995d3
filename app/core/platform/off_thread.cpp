#include "core/platform/off_thread.h"

#include <QThread>
#include <algorithm>
#include <utility>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace orvo {

void lowerThreadPriority()
{
    thread_local bool lowered = false;
    if (std::exchange(lowered, true))
        return;
#ifdef Q_OS_LINUX
    // Qt's thread priorities do nothing under Linux's default scheduling;
    // a thread's own nice value does (a lowered thread cannot raise itself
    // back, and a pool thread stays background work for its whole life).
    constexpr int kBackgroundNice = 5;
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, tid, std::max(kBackgroundNice, getpriority(PRIO_PROCESS, tid)));
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
#endif
}

namespace {
// Two threads, so that one piece of prompt work never queues behind another.
struct PromptPool : QThreadPool {
    PromptPool() { setMaxThreadCount(2); }
};
Q_GLOBAL_STATIC(PromptPool, thePromptPool)
} // namespace

QThreadPool *promptPool() { return thePromptPool(); }

} // namespace orvo
