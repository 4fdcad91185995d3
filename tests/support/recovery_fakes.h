#pragma once
// Fakes of what the player asks when a stream fails: the portal's answers
// about a stream (status, probe of the server, the account's connections)
// and the system's word on the network. TestScope installs both. By default
// nothing is learnt (the status is unknown, answered at once), so the
// player retries as it does without a way to ask.
#include "core/platform/network_reachability.h"
#include "portal/stream/stream_diagnostics.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

namespace orvo::test {

class FakeStreamDiagnostics : public StreamDiagnostics
{
public:
    void checkStatus(const QString &address, const QMap<QString, QString> &headers, QObject *context,
                     std::function<void(StreamStatus)> done) override;
    void probeServer(const QString &streamAddress, QObject *context, std::function<void(bool)> done) override;
    void accountConnections(QObject *context, std::function<void(std::optional<AccountConnections>)> done) override;

    // The status every check answers, at once unless `deferStatus`.
    StreamStatus status;
    bool deferStatus = false;
    // Answers the checks left waiting, with the status set now.
    void answerStatus();
    // Whether a probe finds the server (answered at once).
    bool serverAnswers = false;
    std::optional<AccountConnections> connections;

    QStringList checked; // addresses, in order
    QList<QMap<QString, QString>> checkedHeaders;
    QStringList probed;
    int connectionQueries = 0;

private:
    QList<std::function<void()>> m_waiting;
};

class FakeNetworkReachability : public NetworkReachability
{
    Q_OBJECT
public:
    using NetworkReachability::NetworkReachability;
    bool isKnown() const override { return m_known; }
    bool isOnline() const override { return m_online; }
    // Reports a change (and from then on knows).
    void setOnline(bool online);

private:
    bool m_known = false;
    bool m_online = false;
};

} // namespace orvo::test
