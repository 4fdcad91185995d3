#pragma once
// Clock and timers, injected so that state logic can be driven precisely in
// tests. Every callback is bound to a context object and is dropped when that
// object is destroyed, so a continuation never outlives its screen.
#include "core/platform/guarded.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>

namespace orvo {

class Scheduler
{
public:
    using TimerId = quint64;
    virtual ~Scheduler() = default;

    // Milliseconds on a clock that only moves forward. It stands still while
    // the machine is suspended.
    virtual qint64 nowMs() const = 0;
    // The wall clock (milliseconds since the epoch, UTC). It runs on through
    // a suspend, so a jump of it against nowMs() tells a wake-up.
    virtual qint64 wallClockMs() const = 0;

    // Runs `fn` once after `ms` milliseconds (0: on the next turn of the
    // event loop) unless cancelled or `context` is gone by then.
    virtual TimerId singleShot(int ms, QObject *context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;
    virtual bool isActive(TimerId id) const = 0;
};

// Real time: QTimer and a monotonic clock.
class QtScheduler final : public Scheduler
{
public:
    QtScheduler();
    ~QtScheduler() override;
    qint64 nowMs() const override;
    qint64 wallClockMs() const override;
    TimerId singleShot(int ms, QObject *context, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Test time: nothing moves until advance() is called. The wall clock moves
// with it, and alone with jumpWallClock() (a suspend, or the clock set).
class ManualScheduler final : public Scheduler
{
public:
    qint64 nowMs() const override { return m_now; }
    qint64 wallClockMs() const override { return m_now + m_wallOffset; }
    TimerId singleShot(int ms, QObject *context, std::function<void()> fn) override;
    void cancel(TimerId id) override;
    bool isActive(TimerId id) const override;

    // Moves the clock forward by `ms`, firing every due timer in time order
    // (timers started by a callback fire too when they fall due in the span).
    void advance(qint64 ms);
    // Fires what is due now (zero-delay timers) without moving the clock.
    void runPending() { advance(0); }
    // Moves the wall clock alone (backwards when negative); no timer fires.
    void jumpWallClock(qint64 ms) { m_wallOffset += ms; }
    int pendingCount() const { return int(m_timers.size()); }

private:
    struct Entry {
        qint64 due;
        TimerId id;
        Guarded<> fn; // dropped with its context
    };
    qint64 m_now = 1'000'000;
    qint64 m_wallOffset = 1'797'451'200'000LL - 1'000'000; // 2026-12-16 20:00 UTC at the start
    TimerId m_nextId = 1;
    std::map<TimerId, Entry> m_timers;
};

} // namespace orvo
