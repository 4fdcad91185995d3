/*
 * Publishes the receiver on the local network through Avahi, with AvahiQtPoll driving Avahi from
 * the Qt event loop. start() creates the client. Once the client runs, publish() creates the entry
 * group (only once), adds one service with its TXT records, and commits it. Group states report
 * success, republish under an alternative name on a collision, or report failure. Every failure
 * becomes an "advertise-failed" event carrying Avahi's error text.
 */
#include "advertiser.h"

#include "core/platform/avahi_qt_poll.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

namespace fake_receiver {

namespace {
// userdata is the Advertiser that registered the callback, and these free functions pass each
// state change on to it.
void clientCallback(AvahiClient *client, AvahiClientState state, void *userdata)
{
    static_cast<Advertiser *>(userdata)->onClientState(client, int(state));
}

void groupCallback(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
{
    static_cast<Advertiser *>(userdata)->onGroupState(group, int(state));
}
} // namespace

Advertiser::Advertiser(const QString &friendlyName, const QString &model, const QString &id, quint16 port, QObject *parent)
    : QObject(parent), m_friendlyName(friendlyName), m_model(model), m_id(id), m_port(port),
      m_serviceName(QStringLiteral("ORVO-Fake-Receiver-") + id)
{
}

Advertiser::~Advertiser()
{
    if (m_client)
        avahi_client_free(m_client); // frees the group too
}

void Advertiser::start()
{
    m_poll = std::make_unique<orvo::AvahiQtPoll>();
    int error = 0;
    // NO_FAIL: wait for a daemon that is still starting.
    m_client = avahi_client_new(m_poll->api(), AVAHI_CLIENT_NO_FAIL, clientCallback, this, &error);
    if (!m_client)
        emit event(QStringLiteral("advertise-failed"), QString::fromUtf8(avahi_strerror(error)));
}

// Avahi can call this from inside avahi_client_new, before m_client is set, which is why the
// client comes in as a parameter.
void Advertiser::onClientState(AvahiClient *client, int state)
{
    if (state == AVAHI_CLIENT_S_RUNNING)
        publish(client);
    else if (state == AVAHI_CLIENT_FAILURE)
        emit event(QStringLiteral("advertise-failed"), QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
}

void Advertiser::publish(AvahiClient *client)
{
    // After a collision the same group is reset and reused, so it is created only once.
    if (!m_group)
        m_group = avahi_entry_group_new(client, groupCallback, this);
    if (!m_group) {
        emit event(QStringLiteral("advertise-failed"), QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
        return;
    }
    const QByteArray fn = "fn=" + m_friendlyName.toUtf8();
    const QByteArray md = "md=" + m_model.toUtf8();
    const QByteArray id = "id=" + m_id.toUtf8();
    // The TXT records are variadic arguments ended by a null pointer.
    const int result = avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                     m_serviceName.toUtf8().constData(), "_googlecast._tcp", nullptr,
                                                     nullptr, m_port, id.constData(), md.constData(), fn.constData(),
                                                     static_cast<const char *>(nullptr));
    // A negative result carries the error itself. If the commit fails instead, the error is read
    // from the client.
    if (result < 0 || avahi_entry_group_commit(m_group) < 0)
        emit event(QStringLiteral("advertise-failed"), QString::fromUtf8(avahi_strerror(result < 0 ? result : avahi_client_errno(client))));
}

void Advertiser::onGroupState(AvahiEntryGroup *group, int state)
{
    switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        emit event(QStringLiteral("advertised"), m_serviceName);
        break;
    // Avahi's alternative name replaces m_serviceName, so later events report the name actually
    // published.
    case AVAHI_ENTRY_GROUP_COLLISION: {
        char *alternative = avahi_alternative_service_name(m_serviceName.toUtf8().constData());
        m_serviceName = QString::fromUtf8(alternative);
        avahi_free(alternative);
        avahi_entry_group_reset(group);
        publish(avahi_entry_group_get_client(group));
        break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
        emit event(QStringLiteral("advertise-failed"),
                   QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
        break;
    default:
        break;
    }
}

} // namespace fake_receiver
