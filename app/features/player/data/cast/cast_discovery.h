#pragma once
// Where Cast receivers come from: DNS-SD discovery behind a small interface
// (Avahi on Linux; a Windows implementation would use the system's DNS-SD
// API), and receivers given by address in ORVO_CAST_RECEIVERS for networks
// where multicast does not reach them.
#include "features/player/domain/cast_sender.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace orvo {

// A receiver and where to reach it.
struct CastReceiverEndpoint {
    CastDevice device;
    QString host; // an IP address or a host name
    quint16 port = 8009;
};

class CastDiscovery : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CastDiscovery() override = default;

    // Both fire and forget; failures are logged, never reported.
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    // A receiver appeared or changed (same device id).
    void found(const orvo::CastReceiverEndpoint &receiver);
    void lost(const QString &deviceId);
};

// Discovery of this platform; never null (a platform without one gets a
// discovery that finds nothing).
std::unique_ptr<CastDiscovery> createPlatformCastDiscovery(QObject *parent = nullptr);

// The DNS-SD service and the TXT keys a Cast receiver advertises.
inline constexpr const char *kCastServiceType = "_googlecast._tcp";
inline constexpr quint16 kCastDefaultPort = 8009;

// The device a receiver's TXT record describes: "fn" the friendly name,
// "md" the model, "id" the unique id. Missing names fall back on the service
// name; texts are cleaned of control characters and cut to a sane length.
CastDevice castDeviceFromTxt(const QString &serviceName, const QList<QByteArray> &txt);

// ORVO_CAST_RECEIVERS: "Salón=192.0.2.10:8009,Estudio=host:8009"; the port
// may be left out (8009); IPv6 addresses go in brackets ("[fd00::5]:8009").
// Entries that cannot be read are skipped and described in `*errors`.
QList<CastReceiverEndpoint> parseCastReceiverList(const QString &text, QStringList *errors = nullptr);
inline constexpr const char *kCastReceiversVariable = "ORVO_CAST_RECEIVERS";

} // namespace orvo
