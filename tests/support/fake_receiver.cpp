/*
 * Runs the fake cast receiver as a child process and collects the JSON events it prints on
 * standard output. Output is read whenever the process signals it and again before each query, so
 * events() always includes what is waiting. Waits run the event loop through waitUntil until a
 * condition on the events holds or the time runs out; command() writes a line to standard input
 * and waits for the receiver to acknowledge it. The destructor disconnects the process's signals
 * before killing it.
 */
#include "support/fake_receiver.h"

#include "support/test_support.h"

namespace orvo::test {

using json = nlohmann::json;

FakeReceiver::FakeReceiver(const QStringList &args)
{
    // The defaults come first, then the caller's args: port 0 lets the receiver pick a free port,
    // and an interval of 0 disables its own PINGs.
    const QStringList all = QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                        QStringLiteral("--ping-interval"), QStringLiteral("0")} + args;
    m_port = startListening(m_proc, QStringLiteral(ORVO_FAKE_RECEIVER), all);
    // A port of 0 means the receiver did not start listening; then no output is ever read.
    if (!m_port)
        return;
    QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { readLines(); });
}

FakeReceiver::~FakeReceiver()
{
    // Disconnected first, so output arriving while the process is killed does not run readLines on
    // an object being destroyed.
    m_proc.disconnect();
    kill();
}

void FakeReceiver::kill()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        // Waits at most 5 s for the process to end.
        m_proc.waitForFinished(5000);
    }
}

CastReceiverEndpoint FakeReceiver::endpoint(const QString &name) const
{
    return parseCastReceiverList(QStringLiteral("%1=127.0.0.1:%2").arg(name).arg(m_port)).value(0);
}

void FakeReceiver::readLines()
{
    m_partial.append(m_proc.readAllStandardOutput());
    qsizetype eol;
    // Only complete lines are parsed; a trailing partial line stays in m_partial until its newline
    // arrives.
    while ((eol = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(eol).trimmed();
        m_partial.remove(0, eol + 1);
        // Parsing without exceptions: a malformed line comes back discarded, and it is dropped
        // like any value that is not an object.
        json event = json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (!event.is_discarded() && event.is_object())
            m_events.push_back(std::move(event));
    }
}

std::vector<json> FakeReceiver::events()
{
    readLines();
    return m_events;
}

std::vector<json> FakeReceiver::messages(const char *nameSpace, const char *type)
{
    std::vector<json> out;
    for (const json &e : events()) {
        if (e.value("event", "") == "message" && e.value("namespace", "") == nameSpace && e.contains("payload")
            && e["payload"].value("type", "") == type)
            out.push_back(e["payload"]);
    }
    return out;
}

bool FakeReceiver::waitFor(const std::function<bool(const std::vector<json> &)> &done, int ms)
{
    return waitUntil([&] { return done(events()); }, ms);
}

bool FakeReceiver::waitForEvent(const char *event, int count, int ms)
{
    return waitFor([&](const std::vector<json> &all) {
        return countWhere(all, [&](const json &e) { return e.value("event", "") == event; }) >= count;
    }, ms);
}

bool FakeReceiver::waitForMessage(const char *nameSpace, const char *type, int count, int ms)
{
    return waitUntil([&] { return int(messages(nameSpace, type).size()) >= count; }, ms);
}

bool FakeReceiver::command(const QString &line)
{
    const auto acks = [this, &line] {
        return countWhere(events(), [&](const json &e) {
            return e.value("event", "") == "command" && e.value("command", "") == line.toStdString();
        });
    };
    // Acknowledgements of the same line sent earlier are counted first, so only a new one ends the
    // wait.
    const int before = acks();
    m_proc.write(line.toUtf8() + '\n');
    if (!waitUntil([&] { return acks() > before; }, 10000))
        return false;
    // The newest acknowledgement of this line is the one for this send; its "ok" field, false when
    // absent, is the result.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (it->value("event", "") == "command" && it->value("command", "") == line.toStdString())
            return it->value("ok", false);
    }
    return false;
}

int countWhere(const std::vector<json> &events, const std::function<bool(const json &)> &pred)
{
    int n = 0;
    for (const json &e : events)
        n += pred(e) ? 1 : 0;
    return n;
}

} // namespace orvo::test
