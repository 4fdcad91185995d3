/*
 * Implements Avahi's AvahiPoll table on Qt's event loop. Each watch is a pair of QSocketNotifiers
 * on its file descriptor, and each timeout is a single-shot QTimer. AvahiQtPoll fills the table
 * with the free functions below. Avahi then creates, updates and frees watches and timeouts
 * through them. A notifier's activation records the event and calls Avahi's callback, and
 * watchGetEvents reports the event recorded last. Built only off Windows.
 */
#ifndef _WIN32
#include "core/platform/avahi_qt_poll.h"

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <avahi-common/watch.h>
#include <sys/time.h>

// Avahi declares these structures and leaves them to the poll's author.
struct AvahiWatch {
    int fd = -1;
    // The event mask Avahi last asked for, set at creation and by watchUpdate.
    AvahiWatchEvent wanted = AvahiWatchEvent(0);
    // The event being delivered, read back by watchGetEvents during the callback.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    AvahiWatchCallback callback = nullptr;
    void *userdata = nullptr;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr;
};

struct AvahiTimeout {
    QTimer *timer = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void *userdata = nullptr;
};

namespace orvo {

namespace {

void applyEvents(AvahiWatch *w)
{
    // Hang-up and error interest enable the read notifier, since no separate notifier exists for
    // them.
    w->readNotifier->setEnabled(w->wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_HUP | AVAHI_WATCH_ERR));
    w->writeNotifier->setEnabled(w->wanted & AVAHI_WATCH_OUT);
}

void fire(AvahiWatch *w, AvahiWatchEvent event)
{
    w->happened = event;
    // The callback may free the watch: nothing touches it afterwards.
    w->callback(w, w->fd, event, w->userdata);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void *userdata)
{
    auto *w = new AvahiWatch;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    w->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    // Each notifier is its own connection context, and activations are reported only as IN or OUT,
    // never as HUP or ERR.
    QObject::connect(w->readNotifier, &QSocketNotifier::activated, w->readNotifier, [w] { fire(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writeNotifier, &QSocketNotifier::activated, w->writeNotifier, [w] { fire(w, AVAHI_WATCH_OUT); });
    applyEvents(w);
    return w;
}

void watchUpdate(AvahiWatch *w, AvahiWatchEvent event)
{
    w->wanted = event;
    applyEvents(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch *w) { return w->happened; }

void watchFree(AvahiWatch *w)
{
    // Possibly called from inside one of the notifiers' own signals.
    w->readNotifier->setEnabled(false);
    w->writeNotifier->setEnabled(false);
    // The notifiers are disabled above, so they cannot activate before their deferred deletion,
    // and their lambdas never reach the struct deleted next.
    w->readNotifier->deleteLater();
    w->writeNotifier->deleteLater();
    delete w;
}

void startTimeout(AvahiTimeout *t, const struct timeval *tv)
{
    // A null time turns the timeout off; the timer stays stopped until an update gives a time.
    if (!tv) {
        t->timer->stop();
        return;
    }
    // Avahi's times are absolute, on the wall clock.
    struct timeval now;
    gettimeofday(&now, nullptr);
    // Time left until the deadline in microseconds. For a deadline 1.5 s ahead, us is 1500000 and
    // the timer gets 1500 ms. A deadline 1 µs ahead rounds up to 1 ms. A past deadline gives 0,
    // firing on the next loop pass. The 24 h cap keeps the value within int.
    const qint64 us = (qint64(tv->tv_sec) - now.tv_sec) * 1000000 + (qint64(tv->tv_usec) - now.tv_usec);
    t->timer->start(int(qBound<qint64>(0, (us + 999) / 1000, qint64(24) * 3600 * 1000)));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *tv, AvahiTimeoutCallback callback, void *userdata)
{
    auto *t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    // Single-shot, so Avahi's callback runs once for each start; an update restarts it.
    QObject::connect(t->timer, &QTimer::timeout, t->timer, [t] { t->callback(t, t->userdata); });
    startTimeout(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout *t, const struct timeval *tv) { startTimeout(t, tv); }

void timeoutFree(AvahiTimeout *t)
{
    t->timer->stop();
    t->timer->deleteLater();
    delete t;
}

} // namespace

struct AvahiQtPoll::Impl {
    AvahiPoll api{};
};

AvahiQtPoll::AvahiQtPoll() : d(std::make_unique<Impl>())
{
    // Avahi hands this userdata back through the table.
    d->api.userdata = this;
    d->api.watch_new = watchNew;
    d->api.watch_update = watchUpdate;
    d->api.watch_get_events = watchGetEvents;
    d->api.watch_free = watchFree;
    d->api.timeout_new = timeoutNew;
    d->api.timeout_update = timeoutUpdate;
    d->api.timeout_free = timeoutFree;
}

AvahiQtPoll::~AvahiQtPoll() = default;

// The table lives in the heap-held Impl, so this pointer stays valid for as long as this
// AvahiQtPoll exists.
const AvahiPoll *AvahiQtPoll::api() const { return &d->api; }

} // namespace orvo
#endif
