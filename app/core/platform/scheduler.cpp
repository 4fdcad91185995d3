/*
 * Provides two Scheduler implementations. QtScheduler maps each id to its own single-shot QTimer;
 * an id stays in the map only while its timer is pending, and is removed when it fires, is
 * cancelled or its context is destroyed. ManualScheduler keeps entries with due times and fires
 * them only from advance(), which also moves the clock.
 */
#include "core/platform/scheduler.h"

#include "core/platform/guarded.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <unordered_map>

namespace orvo {

struct QtScheduler::Impl {
    QElapsedTimer clock;
    TimerId nextId = 1;
    std::unordered_map<TimerId, QPointer<QTimer>> timers;
};

QtScheduler::QtScheduler() : d(std::make_unique<Impl>()) { d->clock.start(); }

QtScheduler::~QtScheduler()
{
    // Only pending timers are left here; fired or cancelled ones were erased and handed to
    // deleteLater, and a null QPointer deletes nothing.
    for (auto &[id, t] : d->timers)
        delete t.data();
}

qint64 QtScheduler::nowMs() const { return d->clock.elapsed(); }

qint64 QtScheduler::wallClockMs() const { return QDateTime::currentMSecsSinceEpoch(); }

Scheduler::TimerId QtScheduler::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    const TimerId id = d->nextId++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Cancelling on the context's destruction also removes the entry, so isActive turns false at
    // once.
    if (context)
        QObject::connect(context, &QObject::destroyed, timer, [this, id] { cancel(id); });
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, guarded = Guarded<>(context, std::move(fn))] {
        // The entry is erased before the callback runs, so isActive(id) reads false inside it;
        // deleteLater is used because this runs inside the timer's own timeout signal.
        auto it = d->timers.find(id);
        if (it != d->timers.end()) {
            if (it->second)
                it->second->deleteLater();
            d->timers.erase(it);
        }
        guarded();
    });
    d->timers.emplace(id, timer);
    // A negative delay is clamped to zero, meaning the next turn of the event loop.
    timer->start(qMax(0, ms));
    return id;
}

void QtScheduler::cancel(TimerId id)
{
    auto it = d->timers.find(id);
    if (it == d->timers.end())
        return;
    if (it->second) {
        it->second->stop();
        it->second->deleteLater();
    }
    d->timers.erase(it);
}

bool QtScheduler::isActive(TimerId id) const { return d->timers.count(id) != 0; }

Scheduler::TimerId ManualScheduler::singleShot(int ms, QObject *context, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    m_timers.emplace(id, Entry{m_now + qMax(0, ms), id, Guarded<>(context, std::move(fn))});
    return id;
}

void ManualScheduler::cancel(TimerId id) { m_timers.erase(id); }

bool ManualScheduler::isActive(TimerId id) const { return m_timers.count(id) != 0; }

void ManualScheduler::advance(qint64 ms)
{
    const qint64 target = m_now + qMax<qint64>(0, ms);
    for (;;) {
        // Earliest due timer; ties fire in start order (ids grow).
        auto best = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            // The scan restarts after every firing, so timers started by a callback join it.
            // Example: now 1000, advance(10); a timer due 1005 fires, its callback starts one of 3
            // ms (due 1008), which also fires; the clock then ends at 1010.
            if (it->second.due <= target && (best == m_timers.end() || it->second.due < best->second.due))
                best = it;
        }
        if (best == m_timers.end())
            break;
        // Moved out and erased before the call, so the callback may cancel or start timers without
        // invalidating the iterator.
        Entry e = std::move(best->second);
        m_timers.erase(best);
        // nowMs() inside the callback reads the timer's due time, not the target.
        m_now = qMax(m_now, e.due);
        e.fn();
    }
    m_now = qMax(m_now, target);
}

} // namespace orvo
