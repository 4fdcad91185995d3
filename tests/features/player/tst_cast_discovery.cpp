// Where receivers come from: the TXT record and ORVO_CAST_RECEIVERS read
// into devices, and discovery for real through a private avahi-daemon on
// the loopback interface (its own D-Bus system bus), against the local
// receiver advertising itself.
#include "core/platform/log.h"
#include "core/platform/scheduler.h"
#include "features/player/data/cast/avahi_cast_discovery.h"
#include "features/player/data/cast/cast_v2_sender.h"
#include "support/fake_receiver.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace orvo;
using namespace orvo::test;

namespace {

// Looks the program up on PATH first, then falls back to /usr/sbin and /sbin, which PATH may not
// include; returns an empty string when neither search finds it.
QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

// A D-Bus system bus and an avahi-daemon of our own, serving only the
// loopback interface, so nothing reaches the machine's network.
class PrivateAvahi
{
public:
    // Runs the checks and start-ups in order and stops at the first failure, leaving the reason in
    // m_why and m_running false: both programs present, running as root, no other avahi-daemon
    // alive, the private bus up, then avahi-daemon up. Only when every step passes does the
    // process switch its own system bus address.
    PrivateAvahi()
    {
        const QString dbus = findProgram(QStringLiteral("dbus-daemon"));
        const QString avahi = findProgram(QStringLiteral("avahi-daemon"));
        if (dbus.isEmpty() || avahi.isEmpty()) {
            m_why = QStringLiteral("dbus-daemon or avahi-daemon is not installed (scripts/bootstrap installs them)");
            return;
        }
        // Root is checked before anything is written, so an unprivileged run skips with a reason
        // instead of failing on the mkpath or inside the daemon.
        if (geteuid() != 0) {
            m_why = QStringLiteral("avahi-daemon keeps its PID file in /run/avahi-daemon, which needs root");
            return;
        }
        // A PID file alone does not block the run; the recorded process must also exist. kill with
        // signal 0 only tests existence, so a stale file left by a dead daemon lets setup go on.
        QFile pid(QStringLiteral("/run/avahi-daemon/pid"));
        if (pid.open(QIODevice::ReadOnly)) {
            // Unreadable or non-numeric content gives 0, and the running > 0 check keeps 0 away
            // from kill, where it would address the whole process group.
            const int running = pid.readAll().trimmed().toInt();
            if (running > 0 && ::kill(running, 0) == 0) {
                m_why = QStringLiteral("an avahi-daemon already runs on this machine");
                return;
            }
        }
        // Creates the PID directory that avahi-daemon writes into.
        QDir().mkpath(QStringLiteral("/run/avahi-daemon"));

        // The bus socket lives in the temporary directory, so it disappears with the object and
        // cannot collide with the machine's own bus socket.
        const QString socket = m_dir.filePath(QStringLiteral("bus"));
        // A bus that lets anyone own any name: it is ours alone.
        writeFile(QStringLiteral("bus.conf"), QStringLiteral(
            "<busconfig>\n"
            "  <type>system</type>\n"
            "  <listen>unix:path=%1</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <allow own=\"*\"/>\n"
            "    <allow send_destination=\"*\"/>\n"
            "    <allow receive_sender=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n").arg(socket));
        // IPv4 only and only the loopback interface, D-Bus enabled so clients on the private bus
        // can reach the daemon, wide-area off, and no host-info or workstation records, so only
        // services that are explicitly published appear.
        writeFile(QStringLiteral("avahi.conf"), QStringLiteral(
            "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
            "[wide-area]\nenable-wide-area=no\n"
            "[publish]\npublish-hinfo=no\npublish-workstation=no\n"));

        // Merged channels let one readAll return both stdout and stderr for the failure reason.
        m_bus.setProcessChannelMode(QProcess::MergedChannels);
        m_bus.start(dbus, {QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf")),
                           QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        // dbus-daemon creates the socket file once it listens, so its appearance within 10 s is
        // the readiness signal.
        if (!waitUntil([&] { return QFile::exists(socket); }, 10000)) {
            m_why = QStringLiteral("the private D-Bus system bus did not start: ") + QString::fromUtf8(m_bus.readAll());
            return;
        }
        m_address = QStringLiteral("unix:path=") + socket;
        // avahi-daemon gets the private bus only through its own environment; the test process
        // keeps its address until both daemons are confirmed up.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        m_avahi.setProcessEnvironment(env);
        m_avahi.setProcessChannelMode(QProcess::MergedChannels);
        m_avahi.start(avahi, {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("avahi.conf")), QStringLiteral("--no-drop-root"),
                              QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits")});
        QByteArray output;
        // readAll consumes what it returns, so output accumulates across polls. The predicate also
        // ends when the daemon exits, so a failed start does not wait the full 15 s.
        const bool up = waitUntil([&] {
            output += m_avahi.readAll();
            return output.contains("Server startup complete") || m_avahi.state() == QProcess::NotRunning;
        }, 15000);
        // waitUntil also succeeds when the daemon exited, so the startup line is checked again to
        // tell success from exit.
        if (!up || !output.contains("Server startup complete")) {
            m_why = QStringLiteral("avahi-daemon did not start: ") + QString::fromUtf8(output).trimmed();
            return;
        }
        // Our discovery and the receiver's advertising use this bus.
        m_saved = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // The previous value is saved first so the destructor can put it back.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
        m_running = true;
    }

    // The environment is restored only if the constructor changed it; an empty saved value is
    // treated as not set and unset again.
    ~PrivateAvahi()
    {
        if (m_running) {
            if (m_saved.isEmpty())
                qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
            else
                qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_saved);
        }
        // Stops avahi before the bus it is connected to; each process gets 5 s after terminate
        // before being killed. Processes already stopped, for example by stopDaemon, are skipped.
        for (QProcess *p : {&m_avahi, &m_bus}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate(); // avahi-daemon removes its PID file
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    bool isRunning() const { return m_running; }
    QString whyNot() const { return m_why; }
    // Stops only avahi-daemon; the bus keeps running, m_running stays true and the address still
    // points at the private bus, so later code meets a bus with no daemon on it.
    void stopDaemon()
    {
        m_avahi.terminate();
        m_avahi.waitForFinished(5000);
    }

private:
    // A file that cannot be opened is not reported here; the daemon that needs it then fails to
    // start and that failure becomes the reason.
    void writeFile(const QString &name, const QString &text)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }

    // Holds the configuration files and the bus socket; removed when the object is destroyed.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_avahi;
    QString m_address;
    // The system bus address in force before the constructor replaced it, used by the destructor
    // to restore it.
    QByteArray m_saved;
    // The skip reason shown by tests when the daemons could not be started; empty when they run.
    QString m_why;
    // True only when both daemons started and the process environment points at the private bus.
    bool m_running = false;
};

} // namespace

// Test functions run in declaration order, and the last one relies on the earlier avahi test
// having stopped the daemon, or on there being no bus at all.
class CastDiscoveryTest : public QObject
{
    Q_OBJECT

private:
    // libdbus reads the system bus address once per process, so the bus is
    // chosen before anything uses it: the private one, or none at all (never
    // the machine's own).
    std::unique_ptr<PrivateAvahi> m_avahi;
    // Provides a socket path that nothing listens on, so any D-Bus connection fails instead of
    // reaching another bus.
    QTemporaryDir m_noBus;

private slots:
    void initTestCase()
    {
        // Starting the daemons here, in initTestCase, means the bus address is fixed before any
        // test function uses D-Bus.
        m_avahi = std::make_unique<PrivateAvahi>();
        if (!m_avahi->isRunning())
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_noBus.filePath(QStringLiteral("no-bus")).toUtf8());
    }
    // Resetting stops both daemons and restores the environment before the process ends.
    void cleanupTestCase() { m_avahi.reset(); }

    // The rows show the rules castDeviceFromTxt keeps: fn gives the name, md the model, id the id;
    // a missing fn or id falls back to the service name; an empty md counts as no model; keys
    // match in any case and the first occurrence wins; an entry without '=' is ignored; the value
    // runs from the first '='; control characters are dropped; invalid UTF-8 becomes U+FFFD; a
    // 300-character name becomes 100 characters plus an ellipsis.
    void txtRecordGivesTheDevice_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QList<QByteArray>>("txt");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model"); // "-" for none
        QTest::addColumn<QString>("id");
        const QString service = QStringLiteral("Chromecast-abc");
        QTest::newRow("all keys") << service << QList<QByteArray>{"id=abc", "md=Chromecast", "fn=Salón", "ve=05"}
                                  << QStringLiteral("Salón") << QStringLiteral("Chromecast") << QStringLiteral("abc");
        QTest::newRow("no model") << service << QList<QByteArray>{"id=abc", "fn=Salón"} << QStringLiteral("Salón")
                                  << QStringLiteral("-") << QStringLiteral("abc");
        QTest::newRow("empty model") << service << QList<QByteArray>{"id=abc", "fn=Salón", "md="} << QStringLiteral("Salón")
                                     << QStringLiteral("-") << QStringLiteral("abc");
        QTest::newRow("no name, no id: the service's") << service << QList<QByteArray>{"md=Chromecast"} << service
                                                       << QStringLiteral("Chromecast") << service;
        QTest::newRow("first of a key counts, any case") << service << QList<QByteArray>{"FN=Uno", "fn=Dos", "id=x"}
                                                         << QStringLiteral("Uno") << QStringLiteral("-") << QStringLiteral("x");
        QTest::newRow("key without value") << service << QList<QByteArray>{"fn", "id=x"} << service << QStringLiteral("-")
                                           << QStringLiteral("x");
        QTest::newRow("equals sign in the value") << service << QList<QByteArray>{"fn=a=b", "id=x"} << QStringLiteral("a=b")
                                                  << QStringLiteral("-") << QStringLiteral("x");
        QTest::newRow("control characters dropped") << service << QList<QByteArray>{"fn=Sal\nón\x01\t", "id=x"}
                                                    << QStringLiteral("Salón") << QStringLiteral("-") << QStringLiteral("x");
        QTest::newRow("bad UTF-8 replaced") << service << QList<QByteArray>{"fn=TV \xff", "id=x"}
                                            << QStringLiteral("TV \uFFFD") << QStringLiteral("-") << QStringLiteral("x");
        QTest::newRow("long name cut") << service << QList<QByteArray>{"fn=" + QByteArray(300, 'a'), "id=x"}
                                       << QString(100, u'a') + QStringLiteral("…") << QStringLiteral("-") << QStringLiteral("x");
    }

    void txtRecordGivesTheDevice()
    {
        QFETCH(QString, service);
        QFETCH(QList<QByteArray>, txt);
        QFETCH(QString, name);
        QFETCH(QString, model);
        QFETCH(QString, id);
        const CastDevice device = castDeviceFromTxt(service, txt);
        QCOMPARE(device.friendlyName, name);
        // Mapping an absent model to "-" lets one string column express both a model and its
        // absence.
        QCOMPARE(device.modelName.value_or(QStringLiteral("-")), model);
        QCOMPARE(device.id, id);
    }

    // Entries are comma-separated name=host[:port], trimmed, with empty entries skipped and port
    // 8009 by default. Each rejected entry adds one error: in "bad ports", 0, 70000 and x are
    // rejected (3), while "D=h:" keeps the default port; a second entry with the same host and
    // port is rejected as a duplicate.
    void receiversByAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("receivers"); // "name|host|port"
        QTest::addColumn<int>("errors");
        QTest::newRow("the README's example")
            << QStringLiteral("Salón=192.0.2.10:8009,Estudio=host:8009")
            << QStringList{QStringLiteral("Salón|192.0.2.10|8009"), QStringLiteral("Estudio|host|8009")} << 0;
        QTest::newRow("default port, spaces, empty entries")
            << QStringLiteral(" Cocina = tv.local , ,") << QStringList{QStringLiteral("Cocina|tv.local|8009")} << 0;
        QTest::newRow("IPv6 in brackets") << QStringLiteral("Sala=[fd00::5]:8010,Sala 2=[fd00::6]")
                                          << QStringList{QStringLiteral("Sala|fd00::5|8010"), QStringLiteral("Sala 2|fd00::6|8009")} << 0;
        QTest::newRow("IPv6 without brackets") << QStringLiteral("Sala=fd00::5") << QStringList{} << 1;
        QTest::newRow("no name") << QStringLiteral("192.0.2.10:8009,=192.0.2.11") << QStringList{} << 2;
        QTest::newRow("bad ports") << QStringLiteral("A=h:0,B=h:70000,C=h:x,D=h:") << QStringList{QStringLiteral("D|h|8009")} << 3;
        QTest::newRow("bad hosts") << QStringLiteral("A=a b:1,B=a/b,C=[zz]:1,D=[fd00::1") << QStringList{} << 4;
        QTest::newRow("same receiver twice") << QStringLiteral("A=h:1,B=h:1") << QStringList{QStringLiteral("A|h|1")} << 1;
        QTest::newRow("empty") << QString() << QStringList{} << 0;
    }

    void receiversByAddress()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, receivers);
        QFETCH(int, errors);
        QStringList why;
        QStringList got;
        // Receivers configured by address carry no model and an id prefixed "direct:", which
        // separates them from ids taken from TXT records.
        for (const CastReceiverEndpoint &r : parseCastReceiverList(text, &why)) {
            got.append(QStringLiteral("%1|%2|%3").arg(r.device.friendlyName, r.host).arg(r.port));
            QVERIFY(!r.device.modelName);
            QVERIFY(r.device.id.startsWith(QLatin1String("direct:")));
        }
        QCOMPARE(got, receivers);
        QCOMPARE(why.size(), errors);
    }

    // The variable is set only around createDefault, so the list is read during construction.
    // "roto" has no '=' and is logged and skipped, and the configured receiver appears in devices
    // only once discovery starts.
    void theDesktopSenderListsConfiguredReceivers()
    {
        qputenv(kCastReceiversVariable, "Salón=192.0.2.10:8009,roto");
        LogCapture log;
        ManualScheduler scheduler;
        auto sender = CastV2Sender::createDefault(scheduler);
        qunsetenv(kCastReceiversVariable);
        QVERIFY(log.contains(QStringLiteral("[CAST] ORVO_CAST_RECEIVERS: entrada ignorada \"roto\"")));
        QVERIFY(sender->devices().isEmpty());
        sender->startDiscovery();
        QCOMPARE(sender->devices().size(), 1);
        QCOMPARE(sender->devices().at(0).friendlyName, QStringLiteral("Salón"));
        sender->stopDiscovery();
    }

    void avahiFindsTheAdvertisedReceiver()
    {
        if (!m_avahi->isRunning())
            QSKIP(qPrintable(m_avahi->whyNot()));
        LogCapture log;
        // The fake receiver publishes itself with a known name, model and id, and the test waits
        // for its "advertised" event so the service already exists when discovery starts.
        auto receiver = std::make_unique<FakeReceiver>(QStringList{
            QStringLiteral("--advertise"), QStringLiteral("--name"), QStringLiteral("Salón de prueba"),
            QStringLiteral("--model"), QStringLiteral("Fake Cast Receiver"), QStringLiteral("--id"), QStringLiteral("test0id")});
        QVERIFY(receiver->isRunning());
        QVERIFY(receiver->waitForEvent("advertised"));

        ManualScheduler scheduler;
        // A raw pointer is kept because ownership moves into the sender below, while its signals
        // still have to be connected.
        auto discovery = std::make_unique<AvahiCastDiscovery>();
        AvahiCastDiscovery *raw = discovery.get();
        QList<CastReceiverEndpoint> found;
        QStringList lost;
        connect(raw, &CastDiscovery::found, [&](const CastReceiverEndpoint &r) { found.append(r); });
        connect(raw, &CastDiscovery::lost, [&](const QString &id) { lost.append(id); });
        CastV2Sender sender(scheduler, std::move(discovery), {});
        sender.startDiscovery();
        // On timeout the failure message carries every captured log line.
        QVERIFY2(waitUntil([&] { return !sender.devices().isEmpty(); }), qPrintable(log.lines().join(u'\n')));
        const CastReceiverEndpoint &r = found.first();
        QCOMPARE(r.device.friendlyName, QStringLiteral("Salón de prueba"));
        QCOMPARE(r.device.modelName.value_or(QString()), QStringLiteral("Fake Cast Receiver"));
        QCOMPARE(r.device.id, QStringLiteral("test0id"));
        QCOMPARE(r.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.port, receiver->port());

        // The discovered address is where the session goes.
        bool done = false;
        QString error;
        QObject context;
        // The callback records the result's message; an empty message means the session started.
        sender.startSession(sender.devices().at(0), &context, [&](const CastResult &r) {
            done = true;
            error = r.message;
        });
        QVERIFY(waitUntil([&] { return done; }));
        QCOMPARE(error, QString());
        QCOMPARE(sender.currentSession()->state, CastConnectionState::Connected);
        sender.endSession(nullptr, nullptr);

        // The receiver goes: its service is withdrawn and it leaves the list.
        receiver.reset();
        QVERIFY(waitUntil([&] { return lost.contains(QStringLiteral("test0id")); }, 20000));
        QVERIFY(sender.devices().isEmpty());

        // The daemon goes: one line, no crash; a later start finds nothing.
        m_avahi->stopDaemon();
        QVERIFY(waitUntil([&] { return log.contains(QStringLiteral("[CAST] Búsqueda de receptores interrumpida")); }));
        sender.stopDiscovery();
        sender.startDiscovery();
        QTest::qWait(50);
        QVERIFY(sender.devices().isEmpty());
    }

    // Starting discovery twice with a stop between must still log exactly one line explaining why
    // discovery is unavailable.
    void withoutADaemonDiscoveryFindsNothingAndSaysSoOnce()
    {
        // No daemon on the bus (stopped above), or no bus at all.
        if (m_avahi->isRunning())
            m_avahi->stopDaemon();
        LogCapture log;
        int found = 0;
        {
            // Scoped so the discovery object is destroyed, and its work finished, before the
            // counts are checked.
            AvahiCastDiscovery discovery;
            connect(&discovery, &CastDiscovery::found, [&] { ++found; });
            discovery.start();
            discovery.stop();
            discovery.start();
            // Gone only once its thread has run every start.
        }
        QCOMPARE(found, 0);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().at(0).startsWith(QStringLiteral("[CAST] Búsqueda de receptores no disponible (avahi-daemon): ")),
                 qPrintable(log.lines().at(0)));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(CastDiscoveryTest)
#include "tst_cast_discovery.moc"
