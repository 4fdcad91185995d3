#pragma once
// orvo_fake_receiver as a child process: its port, the JSON lines it
// printed (every message it received), and commands on its standard input.
#include "features/player/data/cast/cast_discovery.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

namespace orvo::test {

class FakeReceiver
{
public:
    // `args` are extra command-line options (see tools/fake_receiver). By
    // default the receiver sends no PINGs of its own.
    explicit FakeReceiver(const QStringList &args = {});
    ~FakeReceiver();

    bool isRunning() const { return m_port > 0; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_proc.processId(); }
    // The receiver as ORVO_CAST_RECEIVERS would list it.
    CastReceiverEndpoint endpoint(const QString &name = QStringLiteral("Salón")) const;

    // Every event printed so far (reads what is waiting first).
    std::vector<nlohmann::json> events();
    // Payloads of the messages received in `nameSpace` with this "type".
    std::vector<nlohmann::json> messages(const char *nameSpace, const char *type);
    // Waits (running the event loop) until `done` holds for the events.
    bool waitFor(const std::function<bool(const std::vector<nlohmann::json> &)> &done, int ms = 15000);
    bool waitForEvent(const char *event, int count = 1, int ms = 15000);
    bool waitForMessage(const char *nameSpace, const char *type, int count = 1, int ms = 15000);
    // Sends one command line and waits for its acknowledgement; false when
    // the receiver did not understand it.
    bool command(const QString &line);
    // Ends the process (tests of a receiver that vanishes).
    void kill();

private:
    void readLines();
    QProcess m_proc;
    quint16 m_port = 0;
    QByteArray m_partial;
    std::vector<nlohmann::json> m_events;
};

int countWhere(const std::vector<nlohmann::json> &events, const std::function<bool(const nlohmann::json &)> &pred);

} // namespace orvo::test
