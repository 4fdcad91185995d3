#pragma once
// Work for the thread pool whose result comes back to the caller's thread:
// a long conversion, or a call that may block (a keyring that is slow to
// answer or waits to be unlocked), never holds up the UI thread.
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <utility>

namespace orvo {

// Lowers the calling thread below the UI thread, once: while every core is
// busy (a 200,000-channel list decoded and indexed, a guide read), the UI
// thread's frames go first and the work takes what is left.
void lowerThreadPriority();

// QtConcurrent::run on the pool's lowered threads.
template <typename F>
auto runInBackground(F &&work)
{
    return QtConcurrent::run([work = std::forward<F>(work)]() mutable {
        lowerThreadPriority();
        return work();
    });
}

// The pool for work that the user is waiting on, a keystroke's search: its
// threads keep the UI thread's priority, so that a decoding in the
// background never holds a result back from the next frame.
QThreadPool *promptPool();

namespace detail {
template <typename R>
void deliver(QObject *context, QFuture<R> future, std::function<void(R)> done)
{
    auto *watcher = new QFutureWatcher<R>(context);
    QObject::connect(watcher, &QFutureWatcher<R>::finished, watcher, [watcher, done = std::move(done)] {
        R result = watcher->result();
        watcher->deleteLater();
        done(std::move(result));
    });
    watcher->setFuture(std::move(future));
}
} // namespace detail

// Runs `work` on the thread pool and hands its result to `done` on the
// context's thread; dropped when the context is gone first. With a null
// context the result comes to the calling thread and `done` always runs.
template <typename R>
void runOffThread(QObject *context, std::function<R()> work, std::function<void(R)> done)
{
    detail::deliver(context, runInBackground(std::move(work)), std::move(done));
}

// The same on the prompt pool.
template <typename R>
void runPromptlyOffThread(QObject *context, std::function<R()> work, std::function<void(R)> done)
{
    detail::deliver(context, QtConcurrent::run(promptPool(), std::move(work)), std::move(done));
}

} // namespace orvo
