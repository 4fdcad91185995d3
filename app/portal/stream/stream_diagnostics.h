#pragma once
// What the player asks the portal when a stream fails: the status of the
// stream's address, whether the portal answers at all (while the network is
// away), and the account's connections (when a connection limit refused the
// stream). Every answer comes once, on the caller's thread, unless its
// context is gone first; every request ends within its deadline.
#include "portal/login/account_connections.h"
#include "portal/stream/stream_status.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orvo {

class HttpClient;
class PreferencesStore;
class SecretProtection;

class StreamDiagnostics
{
public:
    virtual ~StreamDiagnostics() = default;

    // One request to `address` with `headers` (those of the failed open).
    virtual void checkStatus(const QString &address, const QMap<QString, QString> &headers, QObject *context,
                             std::function<void(StreamStatus)> done) = 0;
    // Whether the server of `streamAddress` answers (any HTTP answer counts).
    // The password is not sent.
    virtual void probeServer(const QString &streamAddress, QObject *context, std::function<void(bool)> done) = 0;
    // The stored account's connections, as the portal counts them now.
    virtual void accountConnections(QObject *context,
                                    std::function<void(std::optional<AccountConnections>)> done) = 0;
};

// The provider API's own address on the server of `streamAddress`, which
// carries no credentials; empty for an address without a host.
QString serverProbeAddress(const QString &streamAddress);

std::unique_ptr<StreamDiagnostics> makeStreamDiagnostics(HttpClient &http, PreferencesStore &prefs,
                                                         SecretProtection &secrets);

} // namespace orvo
