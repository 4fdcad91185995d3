#pragma once
// Publishes the receiver as a _googlecast._tcp service through avahi-daemon,
// with the TXT keys a real receiver sends (fn, md, id).
#include <QObject>
#include <QString>
#include <memory>

struct AvahiClient;
struct AvahiEntryGroup;

namespace orvo {
class AvahiQtPoll;
}

namespace fake_receiver {

class Advertiser : public QObject
{
    Q_OBJECT
public:
    Advertiser(const QString &friendlyName, const QString &model, const QString &id, quint16 port, QObject *parent = nullptr);
    ~Advertiser() override;
    void start();

    void onClientState(AvahiClient *client, int state);
    void onGroupState(AvahiEntryGroup *group, int state);

signals:
    // One line for the receiver's log: "advertised" or "advertise-failed".
    void event(const QString &kind, const QString &detail);

private:
    void publish(AvahiClient *client);

    const QString m_friendlyName, m_model, m_id;
    const quint16 m_port;
    QString m_serviceName;
    std::unique_ptr<orvo::AvahiQtPoll> m_poll;
    AvahiClient *m_client = nullptr;
    AvahiEntryGroup *m_group = nullptr;
};

} // namespace fake_receiver
