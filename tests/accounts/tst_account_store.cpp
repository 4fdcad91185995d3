// The accounts store over a real preferences file in a temporary HOME, with
// real logins against local portals: adding, editing, switching and
// removing accounts, the session keys each one puts back, the preferences
// of the version before accounts read as one account, what is sealed at
// rest, and that no secret reaches the log.
#include "accounts/account_store.h"
#include "core/platform/preferences_store.h"
#include "core/platform/log.h"
#include "playlist/playlist_address.h"
#include "portal/login/auth_repository.h"
#include "portal/session/session_keys.h"
#include "portal/session/stored_session.h"
#include "support/repository_fixture.h"

#include <QFile>
#include <QTest>
#include <QUrl>

using namespace orvo;
using namespace orvo::test;

namespace {

// These are marker secrets. cleanup fails any test whose log shows either text, and the at-rest
// tests look for them in the preferences file.
const QString kPlaylistPassword = QStringLiteral("Lista5ecreta");
const char *const kLegacyPassword = "Legacy9pw";
// A playlist address whose query carries kPlaylistPassword, so it counts as holding credentials.
const QString kCredentialAddress =
    QStringLiteral("http://iptv.example.com:8080/get.php?username=ana&password=") + kPlaylistPassword + "&type=m3u_plus";

} // namespace

// The fixture's members (prefs, secrets, http, home, portal) are set up in init and torn down in
// cleanup, so each test starts fresh.
class TestAccountStore : public QObject, RepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<AuthRepository> auth;
    std::unique_ptr<FakePortal> second;
    std::unique_ptr<AccountStore> store;
    std::unique_ptr<LogCapture> logs;
    // This is the store's clock. Each reading adds 1000 ms first, so the first reading gives 2000
    // and the next 3000. Stamps never repeat, which fixes the order of most recent use.
    qint64 clockMs = 1000;

    void makeStore()
    {
        // The old store is destroyed before the new one is built, so two stores never exist over
        // the same preferences at once.
        store.reset();
        store = std::make_unique<AccountStore>(*prefs, *secrets, *auth, addressHoldsCredentials, [this] { return clockMs += 1000; });
    }
    // The preferences file closed and opened again, as at the next start.
    void restart()
    {
        // The store and the repository go before the preferences they were built over. The flush
        // puts every pending value on disk, so the reopened file holds it.
        store.reset();
        auth.reset();
        QVERIFY(prefs->flush());
        prefs.reset();
        prefs = PreferencesStore::open(home->path() + "/prefs");
        auth = makeAuthRepository(*http, *prefs, *secrets);
        makeStore();
    }
    QString fileText() const
    {
        QFile f(prefs->filePath());
        // The raw file text, or empty when the file cannot be opened.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString addPortal(const QString &server, const QString &password = QStringLiteral("demo"))
    {
        // Blocks until the callback reports. It returns the id of the added or chosen account, or
        // empty when the login fails.
        bool finished = false;
        QString added;
        store->addPortal(server, QStringLiteral("demo"), password, this, [&](bool ok, const QString &id) {
            finished = true;
            added = ok ? id : QString();
        });
        waitUntil([&] { return finished; });
        return added;
    }
    QString addPlaylist(const QString &name, const QString &address, const QString &guide = {})
    {
        QString added;
        store->addPlaylist(name, address, guide, this, [&](const QString &id) { added = id; });
        // This callback gives no success flag, so the wait ends on the first non-empty id.
        waitUntil([&] { return !added.isEmpty(); });
        return added;
    }
    QString session(const char *key) const
    {
        // A session value read straight from the preferences; empty when it is absent or not a
        // string.
        const nlohmann::json *v = prefs->raw(QLatin1String(key));
        return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
    }

private slots:
    void init()
    {
        // The log capture exists before the repository and the store, so their first lines are
        // seen too.
        setUp();
        QVERIFY(portal->isRunning());
        logs = std::make_unique<LogCapture>();
        auth = makeAuthRepository(*http, *prefs, *secrets);
        makeStore();
    }
    void cleanup()
    {
        // Nothing sealed ever reaches a log line in the clear.
        for (const QString &line : logs->lines()) {
            QVERIFY2(!line.contains(kPlaylistPassword), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String(kLegacyPassword)), qPrintable(line));
        }
        // Torn down in the reverse order of init, before the fixture's own members.
        store.reset();
        auth.reset();
        second.reset();
        logs.reset();
        tearDown();
    }

    void noAccountsWithoutASession()
    {
        // The store is rebuilt over preferences that hold no session, and reading them writes no
        // accounts list.
        makeStore();
        QVERIFY(store->isEmpty());
        QVERIFY(!store->current());
        QVERIFY(!prefs->contains(QLatin1String(keys::kAccounts)));
    }

    // Preferences of the version before accounts: one portal account, the
    // one in use, filed under the key its favourites already have.
    void earlierPreferencesAreOneAccount_data()
    {
        // Each test runs once with the password sealed, as the version before accounts stored it,
        // and once in clear, as an older version did.
        QTest::addColumn<bool>("clearPassword");
        QTest::newRow("sealed password") << false;
        QTest::newRow("clear password of an older version") << true;
    }
    void earlierPreferencesAreOneAccount()
    {
        QFETCH(bool, clearPassword);
        const QString server = portal->baseUrl();
        prefs->setString(QLatin1String(keys::kAuthAlias), QStringLiteral("Mi Lista"));
        prefs->setString(QLatin1String(keys::kAuthDns), server);
        prefs->setString(QLatin1String(keys::kAuthUsername), QStringLiteral("demo"));
        prefs->setString(QLatin1String(keys::kAuthPassword),
                         clearPassword ? QString::fromLatin1(kLegacyPassword) : secrets->protect(kLegacyPassword));
        prefs->setBool(QLatin1String(keys::kIsLoggedIn), true);
        prefs->setString(QLatin1String(keys::kLastCategoryId), QStringLiteral("3"));
        // Favourites are already filed under the key built from server and user name; the account
        // must take that same key.
        const QString favouritesKey = QStringLiteral("orvo_favourites_") + stored_session::accountKey(server, "demo");
        prefs->setString(favouritesKey, QStringLiteral("stream_id\tname\n1\tCanal 1\n"));
        // The restart makes a new store find these keys on its first reading.
        restart();

        QCOMPARE(store->accounts().size(), 1);
        const Account account = *store->current();
        QVERIFY(!account.isPlaylist());
        QCOMPARE(account.server, server);
        QCOMPARE(account.username, QStringLiteral("demo"));
        QCOMPARE(account.name, QStringLiteral("demo · 127.0.0.1:%1").arg(portal->port()));
        // The favourites stay where they are, under the same key.
        QCOMPARE(account.key, stored_session::accountKey(server, "demo"));
        QCOMPARE(stored_session::accountKey(*prefs), account.key);
        QVERIFY(prefs->contains(favouritesKey));
        // The session is untouched, its last category too.
        QCOMPARE(stored_session::lastCategoryId(*prefs), QStringLiteral("3"));
        QCOMPARE(stored_session::password(*prefs, *secrets), QString::fromLatin1(kLegacyPassword));
        // A clear password is sealed; nothing holds it in clear on disk.
        QVERIFY(waitUntil([&] { return SecretProtection::isProtected(stored_session::storedPassword(*prefs)); }));
        QVERIFY(prefs->flush());
        QVERIFY(!fileText().contains(QLatin1String(kLegacyPassword)));

        // Read once: the next start finds the same account, nothing added.
        restart();
        QCOMPARE(store->accounts().size(), 1);
        QCOMPARE(store->current()->id, account.id);
    }

    void portalAccountsKeepTheirOwnSession()
    {
        second = std::make_unique<FakePortal>();
        QVERIFY(second->isRunning());
        // These are logins against two running portals; adding an account makes it the current
        // one.
        const QString first = addPortal(portal->baseUrl());
        QVERIFY(!first.isEmpty());
        // The category is remembered under the first account and must come back when that account
        // is chosen again.
        stored_session::rememberCategory(*prefs, QStringLiteral("2"));

        const QString other = addPortal(second->baseUrl());
        QVERIFY(!other.isEmpty());
        QCOMPARE(store->accounts().size(), 2);
        QCOMPARE(store->current()->id, other);
        QCOMPARE(stored_session::baseUrl(*prefs), second->baseUrl());
        // The new account starts without the other's last category.
        QCOMPARE(stored_session::lastCategoryId(*prefs), QString());
        stored_session::rememberCategory(*prefs, QStringLiteral("4"));

        // Switching puts back the first account's whole session: server, password, last category
        // and key.
        QVERIFY(store->switchTo(first));
        QCOMPARE(stored_session::baseUrl(*prefs), portal->baseUrl());
        QCOMPARE(stored_session::password(*prefs, *secrets), QStringLiteral("demo"));
        QCOMPARE(stored_session::lastCategoryId(*prefs), QStringLiteral("2"));
        QCOMPARE(stored_session::accountKey(*prefs), stored_session::accountKey(portal->baseUrl(), "demo"));
        QVERIFY(store->switchTo(other));
        QCOMPARE(stored_session::lastCategoryId(*prefs), QStringLiteral("4"));

        // Restart: the last one used opens.
        restart();
        QCOMPARE(store->current()->id, other);
        QCOMPARE(stored_session::baseUrl(*prefs), second->baseUrl());
    }

    void refusedLoginChangesNothing()
    {
        const QString first = addPortal(portal->baseUrl());
        stored_session::rememberCategory(*prefs, QStringLiteral("2"));
        // A refused login gives no id and leaves the list, the current account and its session as
        // they were.
        QVERIFY(addPortal(portal->baseUrl(), QStringLiteral("wrong")).isEmpty());
        QCOMPARE(store->accounts().size(), 1);
        QCOMPARE(store->current()->id, first);
        QCOMPARE(stored_session::password(*prefs, *secrets), QStringLiteral("demo"));
        QCOMPARE(stored_session::lastCategoryId(*prefs), QStringLiteral("2"));
    }

    void samePortalAccountIsNotAddedTwice()
    {
        const QString first = addPortal(portal->baseUrl());
        // A playlist added in between makes another account current, so the next line also tests
        // that re-adding switches back.
        addPlaylist(QString(), QStringLiteral("/tmp/lista.m3u"));
        // A trailing slash names the same portal, so the existing id comes back and no account is
        // added.
        QCOMPARE(addPortal(portal->baseUrl() + "/"), first);
        QCOMPARE(store->accounts().size(), 2);
        QCOMPARE(store->current()->id, first);
    }

    void editPortalKeepsItsKeyAndPassword()
    {
        const QString id = addPortal(portal->baseUrl());
        const QString key = store->current()->key;
        addPlaylist(QString(), QStringLiteral("/tmp/lista.m3u"));
        bool done = false;
        // An empty password keeps the stored one.
        store->editPortal(id, QStringLiteral("Casa"), portal->baseUrl(), QStringLiteral("demo"), QString(), this,
                          [&](bool ok, const QString &) { done = ok; });
        QVERIFY(waitUntil([&] { return done; }));
        QCOMPARE(store->current()->id, id);
        QCOMPARE(store->current()->name, QStringLiteral("Casa"));
        // A new name does not change the key, so favourites filed under it stay reachable.
        QCOMPARE(store->current()->key, key);
        QCOMPARE(stored_session::accountKey(*prefs), key);
    }

    // A playlist address that holds credentials is sealed at rest; another
    // is kept as typed.
    void playlistAddressesAtRest_data()
    {
        // sealed tells whether the stored address is sealed. The guide is expected to be sealed
        // exactly when it carries the password.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("guide");
        QTest::addColumn<bool>("sealed");
        QTest::newRow("portal playlist") << kCredentialAddress << QString() << true;
        QTest::newRow("user information") << "http://ana:" + kPlaylistPassword + "@iptv.example.com/lista.m3u"
                                          << QString() << true;
        // Here only the guide holds credentials, so only the guide is sealed.
        QTest::newRow("guide with credentials") << QStringLiteral("http://libre.example.org/tv.m3u")
                                                << "http://iptv.example.com/xmltv.php?username=ana&password=" + kPlaylistPassword
                                                << false;
        QTest::newRow("plain address") << QStringLiteral("http://libre.example.org/tv.m3u") << QString() << false;
    }
    void playlistAddressesAtRest()
    {
        QFETCH(QString, address);
        QFETCH(QString, guide);
        QFETCH(bool, sealed);
        // No name is given, so the test expects the address's host as the name.
        const QString id = addPlaylist(QString(), address, guide);
        QVERIFY(!id.isEmpty());
        const Account account = *store->find(id);
        QCOMPARE(SecretProtection::isProtected(account.storedAddress), sealed);
        QCOMPARE(SecretProtection::isProtected(account.storedGuideAddress), guide.contains(kPlaylistPassword));
        QCOMPARE(account.name, QUrl(address).host());
        // After a restart the file must not hold the password anywhere, yet opening the playlist
        // gives back both addresses as typed.
        restart();
        QVERIFY(prefs->flush());
        QVERIFY(!fileText().contains(kPlaylistPassword));
        QString opened, openedGuide;
        store->openPlaylist(*store->find(id), this, [&](const QString &a, const QString &g) {
            opened = a;
            openedGuide = g;
        });
        QVERIFY(waitUntil([&] { return !opened.isEmpty(); }));
        QCOMPARE(opened, address);
        QCOMPARE(openedGuide, guide);
    }

    void playlistsAreFoundByTheirAddress_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        // These rows show which spellings count as the same playlist: a file URL and a path with
        // dots match the stored path, and another file does not.
        QTest::newRow("same path") << "/tmp/listas/tv.m3u" << "/tmp/listas/tv.m3u" << true;
        QTest::newRow("file URL of the path") << "/tmp/listas/tv.m3u" << "file:///tmp/listas/tv.m3u" << true;
        QTest::newRow("path with dots") << "/tmp/listas/tv.m3u" << "/tmp/listas/../listas/tv.m3u" << true;
        // A sealed address is still found when it is asked for in clear.
        QTest::newRow("sealed address") << kCredentialAddress << kCredentialAddress << true;
        QTest::newRow("another playlist") << "/tmp/listas/tv.m3u" << "/tmp/listas/radio.m3u" << false;
    }
    void playlistsAreFoundByTheirAddress()
    {
        QFETCH(QString, stored);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        const QString id = addPlaylist(QString(), stored);
        bool answered = false;
        QString match;
        store->findPlaylist(asked, this, [&](const QString &m) {
            answered = true;
            match = m;
        });
        QVERIFY(waitUntil([&] { return answered; }));
        // The expected answer is the stored playlist's id when found, and empty otherwise.
        QCOMPARE(match, found ? id : QString());
    }

    void playlistAccountsHaveTheirOwnKeyAndNoPortalSession()
    {
        addPortal(portal->baseUrl());
        const QString portalKey = stored_session::accountKey(*prefs);
        const QString a = addPlaylist(QStringLiteral("Lista"), QStringLiteral("/tmp/a.m3u"));
        QCOMPARE(store->current()->id, a);
        // Choosing a playlist clears the portal session but still sets an account key of its own.
        QVERIFY(stored_session::baseUrl(*prefs).isEmpty());
        QVERIFY(stored_session::storedPassword(*prefs).isEmpty());
        QVERIFY(!stored_session::accountKey(*prefs).isEmpty());
        QVERIFY(stored_session::accountKey(*prefs) != portalKey);
        // The same name again is told apart.
        const QString b = addPlaylist(QStringLiteral("lista"), QStringLiteral("/tmp/b.m3u"));
        // The test expects "lista" to become "lista (2)" while "Lista" exists.
        QCOMPARE(store->find(b)->name, QStringLiteral("lista (2)"));
        QVERIFY(store->find(a)->key != store->find(b)->key);

        bool edited = false;
        // The address and the name change, but the key stays the one made from /tmp/a.m3u.
        store->editPlaylist(a, QStringLiteral("Deportes"), QStringLiteral("/tmp/c.m3u"), QString(), this,
                            [&](bool ok) { edited = ok; });
        QVERIFY(waitUntil([&] { return edited; }));
        QCOMPARE(store->current()->id, a);
        QCOMPARE(store->find(a)->name, QStringLiteral("Deportes"));
        QCOMPARE(store->find(a)->storedAddress, QStringLiteral("/tmp/c.m3u"));
        QCOMPARE(stored_session::accountKey(*prefs), Account::playlistKey(QStringLiteral("/tmp/a.m3u")));
    }

    void removeTakesTheSessionAndOpensTheLastUsedOther()
    {
        const QString portalId = addPortal(portal->baseUrl());
        const QString older = addPlaylist(QString(), QStringLiteral("/tmp/a.m3u"));
        const QString newer = addPlaylist(QString(), QStringLiteral("/tmp/b.m3u"));
        // Switching in this order stamps portal, older and newer with rising clock values.
        QVERIFY(store->switchTo(portalId));
        QVERIFY(store->switchTo(older));
        QVERIFY(store->switchTo(newer));

        // One not in use goes alone.
        store->remove(older);
        QCOMPARE(store->accounts().size(), 2);
        QCOMPARE(store->current()->id, newer);

        // The one in use: the most recently used of the others opens.
        store->remove(newer);
        // With older removed, the portal is the most recently used of the rest, so it becomes
        // current and its session is put back.
        QCOMPARE(store->current()->id, portalId);
        QCOMPARE(stored_session::baseUrl(*prefs), portal->baseUrl());

        // The last one: no session is left, its password neither.
        store->remove(portalId);
        QVERIFY(store->isEmpty());
        QVERIFY(!store->current());
        // Every session key goes with the last account, including the sealed password.
        for (const char *key : keys::kSessionKeys)
            QVERIFY2(!prefs->contains(QLatin1String(key)), key);
        restart();
        QVERIFY(store->isEmpty());
    }

    void unreadableEntriesAreSkipped()
    {
        nlohmann::json list = nlohmann::json::array();
        // One readable playlist sits among an entry of unknown kind, a bare number and a portal
        // with no id.
        list.push_back({{"id", "a1"}, {"kind", "playlist"}, {"name", "Buena"}, {"address", "/tmp/a.m3u"}, {"key", "k"}});
        list.push_back({{"id", "b2"}, {"kind", "fax"}});
        list.push_back(42);
        list.push_back({{"kind", "portal"}, {"server", "http://x"}});
        prefs->setRaw(QLatin1String(keys::kAccounts), list);
        // The current account is stored as a number, not an id text; the test expects the one
        // readable entry to end up current.
        prefs->setRaw(QLatin1String(keys::kCurrentAccount), 7);
        makeStore();
        QCOMPARE(store->accounts().size(), 1);
        QCOMPARE(store->current()->name, QStringLiteral("Buena"));
    }
};

// QTEST_MAIN builds main, which runs every private slot with init before it and cleanup after it.
QTEST_MAIN(TestAccountStore)
#include "tst_account_store.moc"
