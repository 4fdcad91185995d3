// Favourites and recent channels, kept per account in the preferences file
// of a temporary HOME: their order and moves, one account's lists apart from
// another's, a restart that reads them back from the file, a logout and a
// new login that keep them, a channel the portal no longer lists kept and
// marked, and entries of a hand-edited file that cannot be read.
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/catalogue/all_channels.h"
#include "portal/login/auth_repository_impl.h"
#include "portal/session/favourites.h"
#include "portal/session/recent_channels.h"
#include "portal/session/session_keys.h"
#include "portal/session/stored_session.h"
#include "support/repository_fixture.h"
#include "support/test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace orvo;

namespace {

LiveStream channel(const QString &id, const QString &name = {})
{
    LiveStream s;
    s.streamId = id;
    s.name = name.isEmpty() ? QStringLiteral("Canal ") + id : name;
    return s;
}

QStringList ids(const LiveStreamList &list)
{
    QStringList out;
    for (const LiveStream &s : list)
        out << s.streamId;
    return out;
}

} // namespace

class TestSavedChannels : public QObject, test::RepositoryFixture
{
    Q_OBJECT

    void signIn(const QString &server, const QString &user)
    {
        test::storeSession(*prefs, *secrets, server, user, QStringLiteral("clave"));
    }

    // The store as a new run opens it: everything written so far read back
    // from the file.
    void restart()
    {
        QVERIFY(prefs->flush());
        const QString folder = prefs->folder();
        prefs.reset();
        prefs = PreferencesStore::open(folder);
    }

private slots:
    void init()
    {
        setUp();
        QVERIFY(portal->isRunning());
        signIn(QStringLiteral("http://uno.example:8080"), QStringLiteral("ana"));
    }
    void cleanup() { tearDown(); }

    void favouritesKeepTheirOrder()
    {
        Favourites favourites(*prefs);
        QSignalSpy changed(&favourites, &Favourites::changed);
        QVERIFY(favourites.add(channel("1")));
        QVERIFY(favourites.add(channel("2")));
        QVERIFY(favourites.add(channel("3")));
        QVERIFY(!favourites.add(channel("2"))); // once each
        QCOMPARE(ids(favourites.channels()), (QStringList{"1", "2", "3"}));
        QCOMPARE(changed.count(), 3);
        QVERIFY(favourites.moveUp("3"));
        QCOMPARE(ids(favourites.channels()), (QStringList{"1", "3", "2"}));
        QVERIFY(!favourites.moveUp("1"));   // first already
        QVERIFY(!favourites.moveDown("2")); // last already
        QVERIFY(!favourites.moveUp("9"));   // no favourite
        QVERIFY(favourites.moveDown("1"));
        QCOMPARE(ids(favourites.channels()), (QStringList{"3", "1", "2"}));
        QVERIFY(!favourites.toggle(channel("1")));
        QVERIFY(favourites.toggle(channel("4")));
        QCOMPARE(ids(favourites.channels()), (QStringList{"3", "2", "4"}));
        QVERIFY(favourites.contains("4") && !favourites.contains("1"));
        QVERIFY(favourites.remove("3"));
        QVERIFY(!favourites.remove("3"));
        QCOMPARE(favourites.count(), 2);
    }

    void recentsNewestFirstEachOnce()
    {
        RecentChannels recents(*prefs);
        for (const char *id : {"1", "2", "3", "2"})
            recents.record(channel(id));
        QCOMPARE(ids(recents.channels()), (QStringList{"2", "3", "1"}));
        for (int i = 10; i < 70; ++i)
            recents.record(channel(QString::number(i)));
        QCOMPARE(recents.count(), RecentChannels::kMaxCount);
        QCOMPARE(recents.channels().first().streamId, QStringLiteral("69"));
        QCOMPARE(recents.channels().last().streamId, QStringLiteral("20"));
        QVERIFY(!recents.contains("1"));
        QVERIFY(recents.remove("30"));
        QCOMPARE(recents.count(), RecentChannels::kMaxCount - 1);
        recents.clear();
        QCOMPARE(recents.count(), 0);
        // Cleared lists leave nothing behind in the file.
        restart();
        QVERIFY(!prefs->contains(QLatin1String(keys::kRecentChannelsPrefix)
                                 + stored_session::accountKey(*prefs)));
    }

    // Every field needed to show and play a channel comes back after a
    // restart, as it was kept.
    void restartReadsThemBack()
    {
        LiveStream full = channel("7", QString::fromUtf8("Canal Ñ \"7\""));
        full.streamIcon = QStringLiteral("http://logos/7.png");
        full.categoryId = QStringLiteral("3");
        full.num = 107;
        full.epgChannelId = QStringLiteral("not.kept"); // not needed to show or play it
        LiveStream bare = channel("8");
        bare.streamIcon = QString(); // an empty logo stays empty
        LiveStream noLogo = channel("9"); // and none stays none
        {
            Favourites favourites(*prefs);
            favourites.add(full);
            favourites.add(bare);
            favourites.add(noLogo);
            RecentChannels(*prefs).record(full);
        }
        restart();
        LiveStream expected = full;
        expected.epgChannelId.clear();
        Favourites favourites(*prefs);
        QCOMPARE(favourites.channels(), (LiveStreamList{expected, bare, noLogo}));
        QCOMPARE(RecentChannels(*prefs).channels(), LiveStreamList{expected});
        // The file holds no clear text of the account.
        QFile file(prefs->filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("orvo_favourites_" + stored_session::accountKey(*prefs).toLatin1()));
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // Each account has its lists: another user on the same server, or the
    // same user on another server, starts empty; going back shows the first
    // account's again. Without a session there is nothing, and nothing can
    // be added.
    void eachAccountHasItsOwn()
    {
        Favourites favourites(*prefs);
        RecentChannels recents(*prefs);
        favourites.add(channel("1"));
        recents.record(channel("1"));
        signIn(QStringLiteral("http://uno.example:8080"), QStringLiteral("luis"));
        QCOMPARE(favourites.count(), 0);
        QCOMPARE(recents.count(), 0);
        favourites.add(channel("2"));
        signIn(QStringLiteral("http://dos.example:8080"), QStringLiteral("ana"));
        QCOMPARE(favourites.count(), 0);
        signIn(QStringLiteral("http://uno.example:8080"), QStringLiteral("ana"));
        QCOMPARE(ids(favourites.channels()), QStringList{"1"});
        QCOMPARE(ids(recents.channels()), QStringList{"1"});
        signIn(QStringLiteral("http://uno.example:8080"), QStringLiteral("luis"));
        QCOMPARE(ids(favourites.channels()), QStringList{"2"});
        prefs->remove(QLatin1String(keys::kAuthDns));
        QCOMPARE(favourites.count(), 0);
        QVERIFY(!favourites.add(channel("3")));
        recents.record(channel("3"));
        QCOMPARE(recents.count(), 0);
    }

    // Logging out removes the session only; logging in again to the same
    // account (through the portal, as the login screen does) finds them.
    void logoutKeepsThem()
    {
        AuthRepositoryImpl auth(*http, *prefs, *secrets);
        QObject context;
        std::optional<bool> loggedIn;
        auth.login(QStringLiteral("Mi Lista"), portal->baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"),
                   &context, [&](const LoginResult &result) { loggedIn = result.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn.has_value(), 20000);
        QVERIFY(*loggedIn);
        Favourites favourites(*prefs);
        RecentChannels recents(*prefs);
        favourites.add(channel("5"));
        recents.record(channel("6"));
        bool loggedOut = false;
        auth.logout(&context, [&] { loggedOut = true; });
        QTRY_VERIFY(loggedOut);
        QCOMPARE(favourites.count(), 0);
        restart();
        Favourites afterRestart(*prefs);
        loggedIn.reset();
        AuthRepositoryImpl again(*http, *prefs, *secrets);
        again.login(QStringLiteral("Mi Lista"), portal->baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"),
                    &context, [&](const LoginResult &result) { loggedIn = result.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn.has_value(), 20000);
        QCOMPARE(ids(afterRestart.channels()), QStringList{"5"});
        QCOMPARE(ids(RecentChannels(*prefs).channels()), QStringList{"6"});
    }

    // Against every channel of the portal: listed ones as the portal lists
    // them now, a gone one as it was kept, marked; never dropped.
    void goneChannelsStayMarked()
    {
        Favourites favourites(*prefs);
        LiveStream old = channel("1", QStringLiteral("Nombre viejo"));
        old.streamIcon = QStringLiteral("http://logos/1.png");
        favourites.add(old);
        favourites.add(channel("2"));
        favourites.add(channel("3"));
        const AllChannels all(LiveStreamList{channel("3"), channel("1", QStringLiteral("Nombre nuevo"))}, {});
        const QList<SavedChannel> resolved = favourites.resolve(&all);
        QCOMPARE(resolved.size(), 3);
        QCOMPARE(resolved[0].channel.name, QStringLiteral("Nombre nuevo"));
        QVERIFY(!resolved[0].gone);
        QCOMPARE(resolved[1].channel, channel("2"));
        QVERIFY(resolved[1].gone);
        QVERIFY(!resolved[2].gone);
        QCOMPARE(favourites.count(), 3); // nothing dropped
        // Before every channel is known, or when fetching it failed, nothing
        // is marked gone.
        const AllChannels none;
        for (const QList<SavedChannel> &list : {favourites.resolve(nullptr), favourites.resolve(&none)}) {
            QCOMPARE(list.size(), 3);
            QCOMPARE(list[0].channel.name, QStringLiteral("Nombre viejo"));
            for (const SavedChannel &c : list)
                QVERIFY(!c.gone);
        }
        QVERIFY(favourites.remove("2"));
        QCOMPARE(ids(favourites.channels()), (QStringList{"1", "3"}));
    }

    // What a list is kept as: every character of every field survives,
    // columns are found by their names, and a hand-edited file's lines
    // without an identifier are left out (one log line), repeats count
    // once, a value of another kind is an empty list; none of it fails.
    void storedForm_data()
    {
        QTest::addColumn<QByteArray>("stored"); // the text kept; empty: a list of objects instead
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("logLines");
        const QByteArray header = "stream_id\tname\tstream_icon\tcategory_id\tnum\n";
        QTest::newRow("good") << header + "1\tUno\t\\-\t\t\n2\tDos\thttp://l/2.png\t3\t7\n"
                              << QStringList{"1", "2"} << 0;
        QTest::newRow("columns in another order, one more, one missing")
            << QByteArray("x\tnum\tstream_id\n-\t5\t1\n") << QStringList{"1"} << 0;
        QTest::newRow("without identifiers") << header + "\tSin id\n1\n\n\t\t\t\n" << QStringList{"1"} << 1;
        QTest::newRow("a repeat") << header + "1\n2\n1\n" << QStringList{"1", "2"} << 0;
        QTest::newRow("no header") << QByteArray("1\tUno\n") << QStringList{} << 1;
        QTest::newRow("not a text") << QByteArray() << QStringList{} << 1;
    }

    void storedForm()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, expected);
        QFETCH(int, logLines);
        const nlohmann::json value = stored.isEmpty()
            ? nlohmann::json::array({nlohmann::json::object({{"stream_id", "1"}})})
            : nlohmann::json(stored.toStdString());
        prefs->setRaw(QLatin1String(keys::kFavouritesPrefix) + stored_session::accountKey(*prefs), value);
        restart();
        test::LogCapture log;
        Favourites favourites(*prefs);
        QCOMPARE(ids(favourites.channels()), expected);
        QCOMPARE(log.lines().size(), logLines);
        favourites.add(channel("9"));
        QCOMPARE(ids(favourites.channels()), expected + QStringList{"9"});
    }

    void everyCharacterSurvives()
    {
        LiveStream odd = channel(QStringLiteral("a\tb\\n"), QStringLiteral("Línea\nnueva \\t\t😀 \r"));
        odd.streamIcon = QStringLiteral("\\-");
        odd.categoryId = QStringLiteral("\\");
        LiveStream noLogo = channel(QStringLiteral("\\-"));
        {
            Favourites favourites(*prefs);
            favourites.add(odd);
            favourites.add(noLogo);
        }
        restart();
        QCOMPARE(Favourites(*prefs).channels(), (LiveStreamList{odd, noLogo}));
    }
};

QTEST_GUILESS_MAIN(TestSavedChannels)
#include "tst_saved_channels.moc"
