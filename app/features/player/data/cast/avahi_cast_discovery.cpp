/*
 * Finds cast receivers on the local network through the Avahi mDNS daemon; it is built everywhere
 * except Windows. AvahiCastDiscovery is the facade and lives on its creator's thread. It creates
 * one AvahiBrowser, moves it to m_thread, and queues start() and stop() to it. The browser owns
 * the poll adapter, the client and the service browser. Each NEW event starts a resolver;
 * resolveCallback turns the address and TXT records into Qt values, and onResolved() maps the
 * instance to a device and queues found() onto the facade. REMOVE events queue lost() once a
 * device's last instance is gone. The destructor runs shutdown() on the browser's thread and waits
 * for it to finish before stopping the thread.
 */
#ifndef _WIN32
#include "features/player/data/cast/avahi_cast_discovery.h"

#include "core/platform/avahi_qt_poll.h"
#include "core/platform/log.h"

#include <QHash>
#include <QHostAddress>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <memory>
#include <net/if.h>

namespace orvo {

// Everything Avahi: lives and runs on the discovery's own thread.
class AvahiBrowser : public QObject
{
public:
    explicit AvahiBrowser(AvahiCastDiscovery *facade) : m_facade(facade) {}
    ~AvahiBrowser() override { freeClient(); }

    void start();
    void stop();
    // The client was created on m_poll's API, so the client is freed before the poll.
    void shutdown() { freeClient(); m_poll.reset(); }

    void onClientState(AvahiClient *client, AvahiClientState state);
    void onBrowse(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event, const char *name,
                  const char *type, const char *domain);
    void onResolved(AvahiIfIndex interface, AvahiProtocol protocol, const QString &serviceName, const QString &host,
                    quint16 port, const QList<QByteArray> &txt);

private:
    void createBrowser();
    void freeBrowser();
    void freeClient();
    void logOnce(const QString &line);
    // For example, interface 2, protocol 0 and the name "Sala" give the key "2/0/Sala".
    static QString instanceKey(int interface, int protocol, const QString &name)
    {
        return QStringLiteral("%1/%2/%3").arg(interface).arg(protocol).arg(name);
    }

    AvahiCastDiscovery *const m_facade; // outlives this object
    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    // Records that start() was asked for, so that a client that reaches RUNNING later still
    // creates the browser.
    bool m_wanted = false;
    // Nothing shown resets this flag, so the unavailable and interrupted messages together are
    // logged once per browser.
    bool m_unavailableLogged = false;
    // Each advertised instance (interface, protocol, service name) and the
    // device it resolved to; a device goes when its last instance goes.
    QHash<QString, QString> m_instances;
    QHash<QString, QString> m_hosts; // device id -> the address reported
};

namespace {

void clientCallback(AvahiClient *client, AvahiClientState state, void *userdata)
{
    // userdata is the AvahiBrowser that was passed as `this` to avahi_client_new().
    static_cast<AvahiBrowser *>(userdata)->onClientState(client, state);
}

void browseCallback(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                    const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *userdata)
{
    static_cast<AvahiBrowser *>(userdata)->onBrowse(interface, protocol, event, name, type, domain);
}

void resolveCallback(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                     AvahiResolverEvent event, const char *name, const char *, const char *, const char *,
                     const AvahiAddress *address, uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags,
                     void *userdata)
{
    // On a failed resolve the host stays empty, and onResolved() is not called.
    QString host;
    QList<QByteArray> entries;
    if (event == AVAHI_RESOLVER_FOUND && address) {
        char text[AVAHI_ADDRESS_STR_MAX];
        avahi_address_snprint(text, sizeof text, address);
        QHostAddress parsed(QString::fromLatin1(text));
        // A link-local IPv6 address is only usable on the interface it came from.
        if (parsed.protocol() == QAbstractSocket::IPv6Protocol && parsed.isLinkLocal() && interface >= 0) {
            char ifname[IF_NAMESIZE] = {};
            if (if_indextoname(unsigned(interface), ifname))
                parsed.setScopeId(QString::fromLatin1(ifname));
        }
        // With a scope set, the text carries the interface, for example "fe80::1%eth0".
        host = parsed.toString();
        for (AvahiStringList *l = txt; l; l = avahi_string_list_get_next(l))
            entries.append(QByteArray(reinterpret_cast<const char *>(avahi_string_list_get_text(l)),
                                      qsizetype(avahi_string_list_get_size(l))));
    }
    const QString serviceName = name ? QString::fromUtf8(name) : QString();
    // A resolver is used once: it is freed on every event, found or failed, so each NEW event is
    // resolved a single time.
    avahi_service_resolver_free(resolver);
    // An entry without an address or with port 0 cannot be connected to, so it is dropped.
    if (event == AVAHI_RESOLVER_FOUND && !host.isEmpty() && port != 0)
        static_cast<AvahiBrowser *>(userdata)->onResolved(interface, protocol, serviceName, host, port, entries);
}

} // namespace

void AvahiBrowser::logOnce(const QString &line)
{
    if (m_unavailableLogged)
        return;
    m_unavailableLogged = true;
    log(line);
}

void AvahiBrowser::start()
{
    m_wanted = true;
    if (!m_client) {
        if (!m_poll)
            m_poll = std::make_unique<AvahiQtPoll>();
        int error = 0;
        // Without AVAHI_CLIENT_NO_FAIL: no daemon now means no discovery now;
        // the next start tries again.
        m_client = avahi_client_new(m_poll->api(), AvahiClientFlags(0), clientCallback, this, &error);
        if (!m_client) {
            logOnce(QStringLiteral("[CAST] Búsqueda de receptores no disponible (avahi-daemon): ")
                    + QString::fromUtf8(avahi_strerror(error)));
            return;
        }
    }
    // After a stop() the client may still be running, and then the browser is made at once;
    // otherwise onClientState() makes it when the client reaches RUNNING.
    if (avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING)
        createBrowser();
}

void AvahiBrowser::stop()
{
    m_wanted = false;
    // The client and the poll are kept, so a later start() reuses them.
    freeBrowser();
}

void AvahiBrowser::onClientState(AvahiClient *client, AvahiClientState state)
{
    if (!m_client)
        m_client = client; // called from inside avahi_client_new
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        if (m_wanted)
            createBrowser();
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon went away: forget the client; the next start reconnects.
        logOnce(QStringLiteral("[CAST] Búsqueda de receptores interrumpida (avahi-daemon): ")
                + QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
        // The free is queued, so the client is not freed while Avahi is still inside its own
        // callback.
        QMetaObject::invokeMethod(this, [this] { freeClient(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void AvahiBrowser::createBrowser()
{
    // Keeps at most one service browser, and none without a client.
    if (m_browser || !m_client)
        return;
    // Browses every interface and protocol; the null domain means Avahi's default domain.
    m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kCastServiceType, nullptr,
                                          AvahiLookupFlags(0), browseCallback, this);
    if (!m_browser)
        log(QStringLiteral("[CAST] No se pudo buscar receptores: ")
            + QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
}

void AvahiBrowser::freeBrowser()
{
    if (m_browser)
        avahi_service_browser_free(m_browser);
    // Resetting to null makes a second call do nothing.
    m_browser = nullptr;
}

void AvahiBrowser::freeClient()
{
    freeBrowser();
    if (m_client)
        avahi_client_free(m_client); // frees its resolvers too
    m_client = nullptr;
}

void AvahiBrowser::onBrowse(AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event, const char *name,
                            const char *type, const char *domain)
{
    switch (event) {
    case AVAHI_BROWSER_NEW:
        // The resolver is not kept: resolveCallback frees it, or freeing the client frees it.
        if (m_client && name && type && domain
            && !avahi_service_resolver_new(m_client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                           AvahiLookupFlags(0), resolveCallback, this))
            log(QStringLiteral("[CAST] No se pudo resolver un receptor: ")
                + QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
        break;
    case AVAHI_BROWSER_REMOVE: {
        // take() removes the instance; an instance that was never resolved gives an empty id, and
        // then no device is lost.
        const QString id = m_instances.take(instanceKey(interface, protocol, name ? QString::fromUtf8(name) : QString()));
        // A receiver seen over both IPv4 and IPv6 has two instances: removing one keeps the
        // device, and removing the last one emits lost().
        if (!id.isEmpty() && !m_instances.values().contains(id)) {
            m_hosts.remove(id);
            QMetaObject::invokeMethod(m_facade, [facade = m_facade, id] { emit facade->lost(id); }, Qt::QueuedConnection);
        }
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        log(QStringLiteral("[CAST] La búsqueda de receptores falló: ")
            + QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
        // Deferred out of the callback; because m_browser becomes null, a later start() creates a
        // new browser.
        QMetaObject::invokeMethod(this, [this] { freeBrowser(); }, Qt::QueuedConnection);
        break;
    default: // ALL_FOR_NOW, CACHE_EXHAUSTED
        break;
    }
}

void AvahiBrowser::onResolved(AvahiIfIndex interface, AvahiProtocol protocol, const QString &serviceName,
                              const QString &host, quint16 port, const QList<QByteArray> &txt)
{
    CastReceiverEndpoint receiver;
    receiver.device = castDeviceFromTxt(serviceName, txt);
    receiver.host = host;
    receiver.port = port;
    // The instance is recorded even when the address is not passed on below, so that REMOVE can
    // still find the device.
    m_instances.insert(instanceKey(interface, protocol, serviceName), receiver.device.id);
    // The same receiver is often seen over IPv4 and IPv6: IPv4 is kept.
    const auto isIpv6 = [](const QString &h) { return QHostAddress(h).protocol() == QAbstractSocket::IPv6Protocol; };
    const auto previous = m_hosts.constFind(receiver.device.id);
    if (previous != m_hosts.cend() && !isIpv6(*previous) && isIpv6(host))
        return;
    m_hosts.insert(receiver.device.id, host);
    // Queued, so found() is emitted on the facade's thread and not on the discovery thread.
    QMetaObject::invokeMethod(m_facade, [facade = m_facade, receiver] { emit facade->found(receiver); }, Qt::QueuedConnection);
}

AvahiCastDiscovery::AvahiCastDiscovery(QObject *parent) : CastDiscovery(parent)
{
    m_thread.setObjectName(QStringLiteral("orvo-cast-discovery"));
}

AvahiCastDiscovery::~AvahiCastDiscovery()
{
    // Never started: there is no browser and no running thread.
    if (!m_browser)
        return;
    // Avahi's objects are freed on their own thread; what they queued for
    // this object is dropped with it.
    QMetaObject::invokeMethod(m_browser, [browser = m_browser] { browser->shutdown(); }, Qt::BlockingQueuedConnection);
    // Once shutdown() has finished, the thread is stopped and joined.
    m_thread.quit();
    m_thread.wait();
    // The browser's thread has ended, so it is deleted here on the facade's thread.
    delete m_browser;
}

void AvahiCastDiscovery::start()
{
    if (!m_browser) {
        // Created on the first start() without a parent, because it is moved to another thread.
        m_browser = new AvahiBrowser(this);
        m_browser->moveToThread(&m_thread);
        m_thread.start();
    }
    // queued: runs on the discovery's thread
    QMetaObject::invokeMethod(m_browser, [browser = m_browser] { browser->start(); }, Qt::QueuedConnection);
}

void AvahiCastDiscovery::stop()
{
    // Before any start() there is nothing to stop.
    if (m_browser)
        QMetaObject::invokeMethod(m_browser, [browser = m_browser] { browser->stop(); }, Qt::QueuedConnection);
}

} // namespace orvo
#endif
