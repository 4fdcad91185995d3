#pragma once
// Cast receivers found with the desktop's avahi-daemon (DNS-SD over mDNS),
// through Avahi's client library on the UI thread's event loop. Without a
// daemon (or a system bus) it logs one line and finds nothing.
#ifndef _WIN32
#include "features/player/data/cast/cast_discovery.h"

#include <QHash>
#include <memory>

struct AvahiClient;
struct AvahiServiceBrowser;

namespace orvo {

class AvahiQtPoll;

class AvahiCastDiscovery final : public CastDiscovery
{
    Q_OBJECT
public:
    explicit AvahiCastDiscovery(QObject *parent = nullptr);
    ~AvahiCastDiscovery() override;

    void start() override;
    void stop() override;

    // Avahi's callbacks (C linkage trampolines call these).
    void onClientState(AvahiClient *client, int state);
    void onBrowse(int interface, int protocol, int event, const char *name, const char *type, const char *domain);
    void onResolved(int interface, int protocol, int event, const QString &serviceName, const QString &host,
                    quint16 port, const QList<QByteArray> &txt);

private:
    void createBrowser();
    void freeBrowser();
    void freeClient();
    static QString instanceKey(int interface, int protocol, const QString &name);

    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    bool m_wanted = false;
    bool m_unavailableLogged = false;
    // Each advertised instance (interface, protocol, service name) and the
    // device it resolved to; a device goes when its last instance goes.
    QHash<QString, QString> m_instances;
    QHash<QString, QString> m_hosts; // device id -> the address reported
};

} // namespace orvo
#endif
