#pragma once
// A session bus of the test's own (dbus-daemon started by the fixture and
// ended with it), and the desktop's command-line clients run against it
// while the test's event loop keeps answering on the bus.
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvo::test {

class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // A new connection of this process to the bus, under `name`.
    QDBusConnection connect(const QString &name) const;

    struct Output {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs `program` (busctl, dbus-send) with this bus as the session bus and
    // waits for it, serving the event loop meanwhile (at most 15 s).
    Output run(const QString &program, const QStringList &args) const;
    // `busctl --user ARGS` against this bus.
    Output busctl(const QStringList &args) const { return run(QStringLiteral("busctl"), QStringList{"--user"} + args); }

private:
    QProcess m_daemon;
    QString m_address;
};

} // namespace orvo::test
