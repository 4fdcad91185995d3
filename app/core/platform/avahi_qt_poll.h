#pragma once
// Avahi's main-loop abstraction (AvahiPoll) over the Qt event loop of the
// thread that creates it, so Avahi's client library runs on the UI thread
// without blocking it: its D-Bus socket becomes a QSocketNotifier and its
// time-outs QTimers. Linux only.
#ifndef _WIN32
#include <memory>

struct AvahiPoll;

namespace orvo {

class AvahiQtPoll
{
public:
    AvahiQtPoll();
    ~AvahiQtPoll(); // free every Avahi object that uses it first
    AvahiQtPoll(const AvahiQtPoll &) = delete;
    AvahiQtPoll &operator=(const AvahiQtPoll &) = delete;

    const AvahiPoll *api() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace orvo
#endif
