#pragma once
// Cast receivers found with the desktop's avahi-daemon (DNS-SD over mDNS).
// Avahi's client library makes blocking D-Bus calls (when it connects and
// for every browser and resolver), so it runs on a thread of its own with
// its own event loop; receivers found and lost come back to the thread that
// owns this object. Without a daemon (or a system bus) it logs one line and
// finds nothing.
#ifndef _WIN32
#include "features/player/data/cast/cast_discovery.h"

#include <QThread>

namespace orvo {

class AvahiBrowser;

class AvahiCastDiscovery final : public CastDiscovery
{
    Q_OBJECT
public:
    explicit AvahiCastDiscovery(QObject *parent = nullptr);
    ~AvahiCastDiscovery() override; // waits for Avahi's thread to let go

    void start() override;
    void stop() override;

private:
    QThread m_thread;
    AvahiBrowser *m_browser = nullptr; // lives on m_thread once started
};

} // namespace orvo
#endif
