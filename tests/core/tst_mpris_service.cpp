// The desktop's media controls on a session bus of the test's own, read and
// driven with busctl as a desktop would, over a scripted media session.
#include "core/platform/log.h"
#include "core/platform/media_session.h"
#include "core/platform/mpris_service.h"
#include "support/private_bus.h"
#include "support/test_support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace orvo;
using namespace orvo::test;

namespace {

// These come from the service's own constants, so the tests follow any change to the names, the
// path or the interfaces.
const QString kName = QString::fromLatin1(MprisService::kBusName);
const QString kPath = QString::fromLatin1(MprisService::kObjectPath);
const QString kRoot = QString::fromLatin1(MprisService::kRootInterface);
const QString kPlayer = QString::fromLatin1(MprisService::kPlayerInterface);

// A media session whose state the test sets; it records what it was asked.
class ScriptedSession : public MediaSession
{
    Q_OBJECT
public:
    using MediaSession::MediaSession;
    // Each getter returns a public field that the test sets directly. canPlay and canPause both
    // read able.
    Status status() const override { return state; }
    NowPlaying nowPlaying() const override { return now; }
    bool canPlay() const override { return able; }
    bool canPause() const override { return able; }
    bool canGoNext() const override { return hasNext; }
    bool canGoPrevious() const override { return hasPrevious; }
    // The commands do nothing except record their names, so tests compare calls with the list they
    // expect.
    void play() override { calls << "play"; }
    void pause() override { calls << "pause"; }
    void playPause() override { calls << "playPause"; }
    void stop() override { calls << "stop"; }
    void next() override { calls << "next"; }
    void previous() override { calls << "previous"; }

    // By default the session is Playing, shows a programme with a logo, and can go to the next
    // channel but not the previous one. This is what the first PropertiesChanged after attach
    // reports.
    Status state = Status::Playing;
    NowPlaying now{QStringLiteral("1"), QStringLiteral("Canal 1"), QStringLiteral("Noticias de la noche"),
                   QStringLiteral("http://127.0.0.1:8080/logos/1.png")};
    bool able = true;
    bool hasNext = true;
    bool hasPrevious = false;
    QStringList calls;
};

// Every PropertiesChanged of the player interface, as a client sees it.
class PropertiesWatcher : public QObject
{
    Q_OBJECT
public:
    // Holds one entry per signal, containing only the properties that changed.
    QList<QVariantMap> changes;
public slots:
    // Only the player interface is kept. The list of invalidated properties is ignored.
    void onChanged(const QString &interface, const QVariantMap &changed, const QStringList &)
    {
        if (interface == kPlayer)
            changes.append(changed);
    }
};

} // namespace

// One private session bus serves the whole run. Each test starts its own service and session.
// cleanup destroys the service before the session, because the service holds the session pointer
// that attach gave it.
class MprisServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<MprisService> m_service;
    std::unique_ptr<ScriptedSession> m_session;
    // QDBusConnection reuses a connection that already has a given name, so this counter gives
    // each test a new, unique connection name.
    int m_connections = 0;

    // A started service with the session attached, on a connection of its own.
    void startService()
    {
        // The service is started first and the session attached afterwards. A client that is
        // already listening therefore hears of the attach as a change.
        m_service = std::make_unique<MprisService>();
        QVERIFY(m_service->start(m_bus->connect(QStringLiteral("service%1").arg(++m_connections))));
        m_session = std::make_unique<ScriptedSession>();
        m_service->attach(m_session.get());
    }
    // busctl's JSON form of a property's value ({"type": ..., "data": ...}).
    QJsonObject property(const QString &interface, const QString &name)
    {
        // A failed read is logged, and an empty object is returned, so it shows up later as a
        // missing value in the comparison.
        const auto out = m_bus->busctl({"--json=short", "get-property", kName, kPath, interface, name});
        if (out.exitCode != 0)
            qWarning("busctl: %s", qPrintable(out.err));
        return QJsonDocument::fromJson(out.out.toUtf8()).object();
    }
    // Metadata is a dictionary. In busctl's JSON it comes as an object keyed by entry, and each
    // entry is itself a type and data pair.
    QJsonObject metadata() { return property(kPlayer, QStringLiteral("Metadata")).value("data").toObject(); }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateSessionBus>();
        QVERIFY(m_bus->isRunning());
    }
    // A new capture for each test, so log checks see only that test's lines.
    void init() { m_log = std::make_unique<LogCapture>(); }
    void cleanup()
    {
        m_service.reset();
        m_session.reset();
        m_log.reset();
    }

    // The type column holds D-Bus signatures: s for a string, b for a boolean.
    void ownsTheNameAndSaysWhoItIs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("Identity") << "Identity" << "s" << QVariant("ORVO");
        QTest::newRow("DesktopEntry") << "DesktopEntry" << "s" << QVariant("orvo");
        QTest::newRow("CanQuit") << "CanQuit" << "b" << QVariant(true);
        QTest::newRow("CanRaise") << "CanRaise" << "b" << QVariant(true);
        QTest::newRow("HasTrackList") << "HasTrackList" << "b" << QVariant(false);
    }
    void ownsTheNameAndSaysWhoItIs()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QVariant, value);
        startService();
        QCOMPARE(m_service->busName(), kName);
        const QJsonObject p = property(kRoot, name);
        QCOMPARE(p.value("type").toString(), type);
        QCOMPARE(p.value("data").toVariant(), value);
    }

    void theNameGoesWithTheService()
    {
        startService();
        m_service.reset();
        const auto out = m_bus->busctl({"status", kName});
        // busctl status fails once the service has been destroyed, which shows that the name was
        // released with it.
        QVERIFY(out.exitCode != 0);
    }

    // The artist appears only when there is a programme. The art URL appears only for http and
    // https addresses. In the track id, each byte outside letters and digits is written as an
    // underscore and two hex digits: "-" is 2d, and ñ is the UTF-8 bytes c3 b1.
    void metadataDescribesWhatPlays_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("programme");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("trackId");
        QTest::addColumn<bool>("hasArtist");
        QTest::addColumn<bool>("hasArt");
        QTest::newRow("channel, programme and logo")
            << "1" << "Noticias de la noche" << "http://127.0.0.1:8080/logos/1.png" << "/org/orvo/channel/1" << true << true;
        QTest::newRow("no guide for the channel") << "7" << "" << "https://cdn.example/7.png" << "/org/orvo/channel/7" << false << true;
        QTest::newRow("a logo that names a local file") << "8" << "Cine" << "file:///etc/passwd" << "/org/orvo/channel/8" << true << false;
        QTest::newRow("a logo that is no address") << "9" << "Cine" << "logo.png" << "/org/orvo/channel/9" << true << false;
        QTest::newRow("an identifier with other characters") << "a-ñ" << "" << "" << "/org/orvo/channel/a_2d_c3_b1" << false << false;
    }
    void metadataDescribesWhatPlays()
    {
        QFETCH(QString, id);
        QFETCH(QString, programme);
        QFETCH(QString, logo);
        QFETCH(QString, trackId);
        QFETCH(bool, hasArtist);
        QFETCH(bool, hasArt);
        startService();
        // The title has non-ASCII characters, to check that text crosses the bus intact.
        m_session->now = {id, QStringLiteral("Canal «%1»").arg(id), programme, logo};
        const QJsonObject m = metadata();
        // The track id must be sent with type o, a D-Bus object path, not as a string.
        QCOMPARE(m.value("mpris:trackid").toObject().value("type").toString(), QStringLiteral("o"));
        QCOMPARE(m.value("mpris:trackid").toObject().value("data").toString(), trackId);
        QCOMPARE(m.value("xesam:title").toObject().value("data").toString(), QStringLiteral("Canal «%1»").arg(id));
        QCOMPARE(m.contains("xesam:artist"), hasArtist);
        if (hasArtist) {
            QCOMPARE(m.value("xesam:artist").toObject().value("type").toString(), QStringLiteral("as"));
            QCOMPARE(m.value("xesam:artist").toObject().value("data").toVariant(), QVariant(QVariantList{programme}));
        }
        QCOMPARE(m.contains("mpris:artUrl"), hasArt);
        if (hasArt)
            QCOMPARE(m.value("mpris:artUrl").toObject().value("data").toString(), logo);
    }

    void withNothingAttachedNothingPlays()
    {
        startService();
        m_service->detach(m_session.get());
        // With no session, the status reads Stopped. Metadata holds only the placeholder track id,
        // and the capabilities read false, but CanControl stays true.
        QCOMPARE(property(kPlayer, "PlaybackStatus").value("data").toString(), QStringLiteral("Stopped"));
        const QJsonObject m = metadata();
        QCOMPARE(m.keys(), QStringList{"mpris:trackid"});
        QCOMPARE(m.value("mpris:trackid").toObject().value("data").toString(), QString::fromLatin1(MprisService::kNoTrack));
        QCOMPARE(property(kPlayer, "CanGoNext").value("data").toBool(), false);
        QCOMPARE(property(kPlayer, "CanPlay").value("data").toBool(), false);
        QCOMPARE(property(kPlayer, "CanControl").value("data").toBool(), true);
        // Actions go nowhere.
        QCOMPARE(m_bus->busctl({"call", kName, kPath, kPlayer, "Next"}).exitCode, 0);
        QVERIFY(m_session->calls.isEmpty());
    }

    // detach clears the session only when it is given the current one. A late detach from an older
    // owner is ignored.
    void aStaleDetachKeepsTheNewerSession()
    {
        startService();
        ScriptedSession newer;
        m_service->attach(&newer);
        m_service->detach(m_session.get()); // the screen that went away
        QCOMPARE(m_service->session(), &newer);
        m_service->detach(&newer);
        QCOMPARE(m_service->session(), nullptr);
    }

    void methodsReachTheSession_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("call");
        QTest::newRow("Play") << "Play" << "play";
        QTest::newRow("Pause") << "Pause" << "pause";
        QTest::newRow("PlayPause") << "PlayPause" << "playPause";
        QTest::newRow("Stop") << "Stop" << "stop";
        QTest::newRow("Next") << "Next" << "next";
        QTest::newRow("Previous") << "Previous" << "previous";
    }
    // Each D-Bus method must reach the session exactly once, as the single matching call.
    void methodsReachTheSession()
    {
        QFETCH(QString, method);
        QFETCH(QString, call);
        startService();
        const auto out = m_bus->busctl({"call", kName, kPath, kPlayer, method});
        QVERIFY2(out.exitCode == 0, qPrintable(out.err));
        QCOMPARE(m_session->calls, QStringList{call});
    }

    // Raise and Quit run the callbacks handed over with setRaise and setQuit, once per call.
    void raiseAndQuitCallWhatStartUpGave()
    {
        startService();
        int raised = 0;
        int quit = 0;
        m_service->setRaise([&] { ++raised; });
        m_service->setQuit([&] { ++quit; });
        QCOMPARE(m_bus->busctl({"call", kName, kPath, kRoot, "Raise"}).exitCode, 0);
        QCOMPARE(m_bus->busctl({"call", kName, kPath, kRoot, "Quit"}).exitCode, 0);
        QCOMPARE(raised, 1);
        QCOMPARE(quit, 1);
    }

    // A client hears of each change once, with only what changed; the
    // changes of one turn of the event loop come as one signal.
    void changesAreSignalledOnce()
    {
        startService();
        // The client has a connection of its own, as a desktop would, separate from the one the
        // service owns.
        QDBusConnection client = m_bus->connect(QStringLiteral("client%1").arg(++m_connections));
        PropertiesWatcher watcher;
        QVERIFY(client.connect(m_service->busName(), kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                               QStringLiteral("PropertiesChanged"), &watcher,
                               SLOT(onChanged(QString, QVariantMap, QStringList))));
        // The session's arrival is told first: everything it shows.
        QVERIFY(waitUntil([&] { return !watcher.changes.isEmpty(); }, 5000));
        // QVariantMap keeps its keys sorted, so they are listed alphabetically. CanGoPrevious is
        // absent because it was false both before and after the attach.
        QCOMPARE(watcher.changes.first().keys(),
                 (QStringList{"CanGoNext", "CanPause", "CanPlay", "Metadata", "PlaybackStatus"}));
        watcher.changes.clear();

        m_session->state = MediaSession::Status::Paused;
        emit m_session->changed();
        // Two emits in one turn of the event loop must produce a single signal carrying only the
        // status that changed.
        emit m_session->changed();
        QVERIFY(waitUntil([&] { return !watcher.changes.isEmpty(); }, 5000));
        // The short wait gives any second, duplicate signal time to arrive before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(watcher.changes.size(), 1);
        QCOMPARE(watcher.changes.first(), (QVariantMap{{"PlaybackStatus", "Paused"}}));

        m_session->now.title = QStringLiteral("Canal 2");
        m_session->now.id = QStringLiteral("2");
        // The title, the id and the previous capability change. The status is still Paused, so it
        // must not be sent again.
        m_session->hasPrevious = true;
        emit m_session->changed();
        QVERIFY(waitUntil([&] { return watcher.changes.size() == 2; }, 5000));
        QCOMPARE(watcher.changes.last().keys(), (QStringList{"CanGoPrevious", "Metadata"}));
        // The nested dictionary arrives as a QDBusArgument and has to be cast before it can be
        // read.
        const QVariantMap meta = qdbus_cast<QVariantMap>(watcher.changes.last().value("Metadata"));
        QCOMPARE(meta.value("xesam:title").toString(), QStringLiteral("Canal 2"));

        // Nothing changed: nothing is sent.
        emit m_session->changed();
        // Waits long enough for a signal to arrive if one were sent.
        QTest::qWait(100);
        QCOMPARE(watcher.changes.size(), 2);
    }

    void aSecondOrvoTakesAnInstanceName()
    {
        startService();
        MprisService second;
        QVERIFY(second.start(m_bus->connect(QStringLiteral("second%1").arg(++m_connections))));
        // Both services run in this one process. The second one finds the name taken and registers
        // the name with a suffix made from this process's id.
        const QString instance = kName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        QCOMPARE(second.busName(), instance);
        QVERIFY(m_log->lines().contains(QStringLiteral("MPRIS: %1 ya está en uso; registrado como %2").arg(kName, instance)));
        // Without --json, busctl prints the type signature followed by the quoted value.
        QCOMPARE(m_bus->busctl({"get-property", instance, kPath, kRoot, "Identity"}).out.trimmed(), QStringLiteral("s \"ORVO\""));
    }

    void withoutABusOneLogLineAndNothingElse()
    {
        MprisService service;
        ScriptedSession session;
        service.attach(&session);
        // The socket path does not exist, so start fails. The expected outcome is exactly one
        // warning line and no bus name.
        QVERIFY(!service.start(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvo-bus"),
                                                             QStringLiteral("nobus"))));
        QCOMPARE(m_log->lines(), QStringList{"⚠️ MPRIS: no hay bus de sesión; los controles multimedia del escritorio no estarán disponibles."});
        QVERIFY(service.busName().isEmpty());
        // The session is still the one the keys drive.
        service.next();
        QCOMPARE(session.calls, QStringList{"next"});
        emit session.changed();
        QTest::qWait(20);
        // Later changes from the session must not add any more log lines.
        QCOMPARE(m_log->lines().size(), 1);
    }
};

// Creates the application and the event loop that the bus connections and the waits need.
QTEST_MAIN(MprisServiceTest)
#include "tst_mpris_service.moc"
