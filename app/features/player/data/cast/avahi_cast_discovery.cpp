#ifndef _WIN32
#include "features/player/data/cast/avahi_cast_discovery.h"

#include "core/platform/avahi_qt_poll.h"
#include "core/platform/log.h"

#include <QHostAddress>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <net/if.h>

namespace orvo {

namespace {

void clientCallback(AvahiClient *client, AvahiClientState state, void *userdata)
{
    static_cast<AvahiCastDiscovery *>(userdata)->onClientState(client, int(state));
}

void browseCallback(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                    const char *name, const char *type, const char *domain, AvahiLookupResultFlags, void *userdata)
{
    static_cast<AvahiCastDiscovery *>(userdata)->onBrowse(interface, protocol, int(event), name, type, domain);
}

void resolveCallback(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                     AvahiResolverEvent event, const char *name, const char *, const char *,
                     const char *, const AvahiAddress *address, uint16_t port, AvahiStringList *txt,
                     AvahiLookupResultFlags, void *userdata)
{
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
        host = parsed.toString();
        for (AvahiStringList *l = txt; l; l = avahi_string_list_get_next(l))
            entries.append(QByteArray(reinterpret_cast<const char *>(avahi_string_list_get_text(l)),
                                      qsizetype(avahi_string_list_get_size(l))));
    }
    auto *self = static_cast<AvahiCastDiscovery *>(userdata);
    const QString serviceName = name ? QString::fromUtf8(name) : QString();
    avahi_service_resolver_free(resolver);
    self->onResolved(interface, protocol, int(event), serviceName, host, port, entries);
}

} // namespace

AvahiCastDiscovery::AvahiCastDiscovery(QObject *parent) : CastDiscovery(parent) {}

AvahiCastDiscovery::~AvahiCastDiscovery()
{
    freeClient();
}

void AvahiCastDiscovery::start()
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
            if (!m_unavailableLogged) {
                m_unavailableLogged = true;
                log(QStringLiteral("[CAST] Búsqueda de receptores no disponible (avahi-daemon): ")
                    + QString::fromUtf8(avahi_strerror(error)));
            }
            return;
        }
    }
    if (avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING)
        createBrowser();
}

void AvahiCastDiscovery::stop()
{
    m_wanted = false;
    freeBrowser();
}

void AvahiCastDiscovery::onClientState(AvahiClient *client, int state)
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
        if (!m_unavailableLogged) {
            m_unavailableLogged = true;
            log(QStringLiteral("[CAST] Búsqueda de receptores interrumpida (avahi-daemon): ")
                + QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
        }
        QMetaObject::invokeMethod(this, [this] { freeClient(); }, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void AvahiCastDiscovery::createBrowser()
{
    if (m_browser || !m_client)
        return;
    m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kCastServiceType, nullptr,
                                          AvahiLookupFlags(0), browseCallback, this);
    if (!m_browser)
        log(QStringLiteral("[CAST] No se pudo buscar receptores: ")
            + QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
}

void AvahiCastDiscovery::freeBrowser()
{
    if (m_browser)
        avahi_service_browser_free(m_browser);
    m_browser = nullptr;
}

void AvahiCastDiscovery::freeClient()
{
    freeBrowser();
    if (m_client)
        avahi_client_free(m_client); // frees its resolvers too
    m_client = nullptr;
}

QString AvahiCastDiscovery::instanceKey(int interface, int protocol, const QString &name)
{
    return QStringLiteral("%1/%2/%3").arg(interface).arg(protocol).arg(name);
}

void AvahiCastDiscovery::onBrowse(int interface, int protocol, int event, const char *name, const char *type,
                                  const char *domain)
{
    switch (event) {
    case AVAHI_BROWSER_NEW:
        if (m_client && name && type && domain
            && !avahi_service_resolver_new(m_client, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                           AvahiLookupFlags(0), resolveCallback, this))
            log(QStringLiteral("[CAST] No se pudo resolver un receptor: ")
                + QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
        break;
    case AVAHI_BROWSER_REMOVE: {
        const QString key = instanceKey(interface, protocol, name ? QString::fromUtf8(name) : QString());
        const QString id = m_instances.take(key);
        if (!id.isEmpty() && !m_instances.values().contains(id)) {
            m_hosts.remove(id);
            emit lost(id);
        }
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        log(QStringLiteral("[CAST] La búsqueda de receptores falló: ")
            + QString::fromUtf8(avahi_strerror(avahi_client_errno(m_client))));
        QMetaObject::invokeMethod(this, [this] { freeBrowser(); }, Qt::QueuedConnection);
        break;
    default: // ALL_FOR_NOW, CACHE_EXHAUSTED
        break;
    }
}

void AvahiCastDiscovery::onResolved(int interface, int protocol, int event, const QString &serviceName,
                                    const QString &host, quint16 port, const QList<QByteArray> &txt)
{
    if (event != AVAHI_RESOLVER_FOUND || host.isEmpty() || port == 0)
        return;
    CastReceiverEndpoint receiver;
    receiver.device = castDeviceFromTxt(serviceName, txt);
    receiver.host = host;
    receiver.port = port;
    m_instances.insert(instanceKey(interface, protocol, serviceName), receiver.device.id);
    // The same receiver is often seen over IPv4 and IPv6: IPv4 is kept.
    const auto isIpv6 = [](const QString &h) { return QHostAddress(h).protocol() == QAbstractSocket::IPv6Protocol; };
    const auto previous = m_hosts.constFind(receiver.device.id);
    if (previous != m_hosts.cend() && !isIpv6(*previous) && isIpv6(host))
        return;
    m_hosts.insert(receiver.device.id, host);
    emit found(receiver);
}

} // namespace orvo
#endif
