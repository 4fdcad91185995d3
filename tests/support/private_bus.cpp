/*
 * Runs a private dbus-daemon session bus for the tests. It reads the bus address from the daemon's
 * stdout, hands out connections to that address, and runs client programs with the address in
 * their environment. The destructor stops the daemon.
 */
#include "support/private_bus.h"

#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>

namespace orvo::test {

PrivateSessionBus::PrivateSessionBus()
{
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --print-address=1 writes the address on stdout, and ForwardedErrorChannel leaves stderr out
    // of what readLine sees.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    const QDeadlineTimer deadline(10000);
    // Lines are read until one is not blank, within 10 s overall. The loop stops early when no
    // more output arrives in the time left.
    while (!deadline.hasExpired() && m_address.isEmpty()) {
        if (!m_daemon.canReadLine() && !m_daemon.waitForReadyRead(int(deadline.remainingTime())))
            break;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    // Without an address the daemon is of no use and is killed. Connections and clients then get
    // an empty address.
    if (m_address.isEmpty()) {
        qWarning("dbus-daemon did not say its address");
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    // A polite terminate first; kill only if the daemon has not exited after 3 s.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &name) const
{
    return QDBusConnection::connectToBus(m_address, name);
}

PrivateSessionBus::Output PrivateSessionBus::run(const QString &program, const QStringList &args) const
{
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    client.setProcessEnvironment(env);
    client.start(program, args);
    Output output;
    // Not waitForFinished(): the client's call is answered by this process.
    if (!client.waitForStarted(5000) || !waitUntil([&] { return client.state() == QProcess::NotRunning; }, 15000)) {
        // On a timeout, the result carries only the message in err, and out stays empty.
        client.kill();
        client.waitForFinished(3000);
        output.err = QStringLiteral("%1 did not finish").arg(program);
        return output;
    }
    // A crashed client reports -1 rather than an exit code it never gave.
    output.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    output.out = QString::fromUtf8(client.readAllStandardOutput());
    output.err = QString::fromUtf8(client.readAllStandardError());
    return output;
}

} // namespace orvo::test
