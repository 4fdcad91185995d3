/*
 * Implements the recovery fakes. Each diagnostics call records its arguments in the public lists
 * for tests to inspect. It then calls back with the answer set in the public fields, at once or,
 * for deferred status checks, when answerStatus runs. The reachability fake only learns a state
 * through setOnline, which also signals it.
 */
#include "support/recovery_fakes.h"

#include <QPointer>

namespace orvo::test {

void FakeStreamDiagnostics::checkStatus(const QString &address, const QMap<QString, QString> &headers,
                                        QObject *context, std::function<void(StreamStatus)> done)
{
    checked.append(address);
    checkedHeaders.append(headers);
    QPointer<QObject> alive(context);
    // The status is read when the answer runs, not when it is queued. A context that was given but
    // is gone by then gets no callback; a null context is answered.
    auto answer = [this, alive, hasContext = context != nullptr, done = std::move(done)] {
        if (!hasContext || alive)
            done(status);
    };
    if (deferStatus)
        m_waiting.append(std::move(answer));
    else
        answer();
}

void FakeStreamDiagnostics::answerStatus()
{
    // Taken out first, so checks queued from inside a callback wait for the next call instead of
    // running in this pass.
    const QList<std::function<void()>> waiting = std::exchange(m_waiting, {});
    for (const auto &answer : waiting)
        answer();
}

void FakeStreamDiagnostics::probeServer(const QString &streamAddress, QObject *context, std::function<void(bool)> done)
{
    probed.append(streamAddress);
    if (!context || QPointer<QObject>(context))
        done(serverAnswers);
}

void FakeStreamDiagnostics::accountConnections(QObject *, std::function<void(std::optional<AccountConnections>)> done)
{
    ++connectionQueries;
    done(connections);
}

void FakeNetworkReachability::setOnline(bool online)
{
    m_known = true;
    m_online = online;
    emit onlineChanged(online);
}

} // namespace orvo::test
