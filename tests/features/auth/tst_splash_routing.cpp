// The splash screen routes by the stored session and the accounts: home with
// an account in use, login ("Añadir cuenta") without one, and never a
// request to the portal on the way.
#include "accounts/account_providers.h"
#include "accounts/account_store.h"
#include "core/platform/navigator.h"
#include "core/platform/preferences_store.h"
#include "core/theme/app_theme.h"
#include "features/auth/presentation/screens/splash_screen_state.h"
#include "main.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "support/test_scope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <QTest>

extern void qml_register_types_Orvo();

using namespace orvo;
using namespace orvo::test;

namespace {

QStringList routes(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.value(0).toString();
    return out;
}

} // namespace

class TestSplashRouting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qml_register_types_Orvo();
        AppTheme::loadFonts();
    }

    void routesByStoredSession_data()
    {
        QTest::addColumn<QVariant>("loggedIn"); // invalid: absent
        QTest::addColumn<QVariant>("dns");
        QTest::addColumn<QString>("screen");
        QTest::newRow("stored session") << QVariant(true) << QVariant("http://portal.example.com") << "HomeScreen";
        QTest::newRow("flag with empty address") << QVariant(true) << QVariant("") << "LoginScreen";
        QTest::newRow("flag without address") << QVariant(true) << QVariant() << "LoginScreen";
        QTest::newRow("address without flag") << QVariant() << QVariant("http://portal.example.com") << "LoginScreen";
        QTest::newRow("flag false") << QVariant(false) << QVariant("http://portal.example.com") << "LoginScreen";
        QTest::newRow("nothing stored") << QVariant() << QVariant() << "LoginScreen";
    }
    void routesByStoredSession()
    {
        QFETCH(QVariant, loggedIn);
        QFETCH(QVariant, dns);
        QFETCH(QString, screen);
        TestScope s;
        if (loggedIn.isValid())
            s.prefs->setBool(keys::kIsLoggedIn, loggedIn.toBool());
        if (dns.isValid())
            s.prefs->setString(keys::kAuthDns, dns.toString());
        QSignalSpy spy(&s.navigator(), &Navigator::replaceRequested);
        SplashScreenState state;
        s.install(state);
        state.checkSession();
        QCOMPARE(routes(spy), QStringList{screen});
    }

    void noNavigationOnceRemoved()
    {
        TestScope s;
        QSignalSpy spy(&s.navigator(), &Navigator::replaceRequested);
        SplashScreenState state;
        s.install(state);
        state.setMounted(false);
        state.checkSession();
        QCOMPARE(spy.size(), 0);
    }

    void afterLogoutGoesToLogin()
    {
        TestScope s;
        s.prefs->setBool(keys::kIsLoggedIn, true);
        s.prefs->setString(keys::kAuthDns, QStringLiteral("http://portal.example.com"));
        bool done = false;
        s.read(authRepositoryProvider).logout(&s.providers, [&] { done = true; });
        QTRY_VERIFY(done);
        QSignalSpy spy(&s.navigator(), &Navigator::replaceRequested);
        SplashScreenState state;
        s.install(state);
        state.checkSession();
        QCOMPARE(routes(spy), QStringList{QStringLiteral("LoginScreen")});
    }

    // With the list of accounts: the last one used opens; with none left,
    // "Añadir cuenta".
    void routesByAccounts_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("screen");
        QTest::newRow("no account") << 0 << QString() << "LoginScreen";
        QTest::newRow("one playlist account") << 1 << "a0" << "HomeScreen";
        QTest::newRow("several, one in use") << 3 << "a2" << "HomeScreen";
        QTest::newRow("several, none marked in use") << 3 << QString() << "HomeScreen";
    }
    void routesByAccounts()
    {
        QFETCH(int, accounts);
        QFETCH(QString, current);
        QFETCH(QString, screen);
        TestScope s;
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < accounts; ++i) {
            list.push_back({{"id", "a" + std::to_string(i)}, {"kind", "playlist"}, {"name", "Lista " + std::to_string(i)},
                            {"address", "/tmp/lista" + std::to_string(i) + ".m3u"}, {"key", "k" + std::to_string(i)},
                            {"last_used", i}});
        }
        s.prefs->setRaw(keys::kAccounts, list);
        if (!current.isEmpty())
            s.prefs->setString(keys::kCurrentAccount, current);
        QSignalSpy spy(&s.navigator(), &Navigator::replaceRequested);
        SplashScreenState state;
        s.install(state);
        state.checkSession();
        QCOMPARE(routes(spy), QStringList{screen});
        // Without a mark, the most recently used one is in use.
        if (accounts > 0)
            QCOMPARE(s.read(accountStoreProvider).current()->id, current.isEmpty() ? QStringLiteral("a%1").arg(accounts - 1) : current);
    }

    // orvo_player PLAYLIST: the playlist's account comes into use, added
    // when there is none for it yet; a missing file is said and the run
    // opens as it would without it.
    void launchPlaylist_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("known");         // an account has that playlist already
        QTest::addColumn<bool>("otherAccount");  // another account, in use until now
        QTest::addColumn<int>("accountsAfter");
        QTest::addColumn<bool>("launchedInUse");
        QTest::addColumn<QString>("screen");
        QTest::newRow("new file, no account") << true << false << false << 1 << true << "HomeScreen";
        QTest::newRow("new file beside another account") << true << false << true << 2 << true << "HomeScreen";
        QTest::newRow("known file: switched to, not added") << true << true << true << 2 << true << "HomeScreen";
        QTest::newRow("missing file, no account") << false << false << false << 0 << false << "LoginScreen";
        QTest::newRow("missing file, another account opens") << false << false << true << 1 << false << "HomeScreen";
    }
    void launchPlaylist()
    {
        QFETCH(bool, fileExists);
        QFETCH(bool, known);
        QFETCH(bool, otherAccount);
        QFETCH(int, accountsAfter);
        QFETCH(bool, launchedInUse);
        QFETCH(QString, screen);
        QTemporaryDir dir;
        QString file = dir.filePath(QStringLiteral("canales.m3u"));
        if (fileExists) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#EXTM3U\n#EXTINF:-1 group-title=\"Noticias\",Uno\nhttp://127.0.0.1:1/uno.ts\n");
        }
        TestScope s;
        nlohmann::json list = nlohmann::json::array();
        if (otherAccount)
            list.push_back({{"id", "other"}, {"kind", "playlist"}, {"name", "Otra"}, {"address", "/tmp/otra.m3u"},
                            {"key", "k1"}, {"last_used", 2}});
        if (known)
            list.push_back({{"id", "known"}, {"kind", "playlist"}, {"name", "Canales"},
                            {"address", file.toStdString()}, {"key", "k2"}, {"last_used", 1}});
        s.prefs->setRaw(keys::kAccounts, list);
        if (otherAccount)
            s.prefs->setString(keys::kCurrentAccount, QStringLiteral("other"));
        // As a file manager hands it over.
        QString launch = QUrl::fromLocalFile(file).toString();
        s.use(launchPlaylistProvider, launch);
        QSignalSpy spy(&s.navigator(), &Navigator::replaceRequested);
        QSignalSpy messages(&s.navigator(), &Navigator::messageRequested);
        SplashScreenState state;
        s.install(state);
        state.checkSession();
        QTRY_COMPARE(routes(spy), QStringList{screen});
        AccountStore &store = s.read(accountStoreProvider);
        QCOMPARE(store.accounts().size(), accountsAfter);
        if (launchedInUse) {
            QCOMPARE(AccountStore::comparableAddress(store.current()->storedAddress), file);
            if (known)
                QCOMPARE(store.current()->id, QStringLiteral("known"));
        }
        QCOMPARE(messages.size(), fileExists ? 0 : 1);
        // Checked again (the view's own check): nothing is added twice.
        state.checkSession();
        QCOMPARE(store.accounts().size(), accountsAfter);
    }

    // The program's arguments: the first that is not an option is the
    // playlist; a relative path is made absolute, a file: address is its
    // path, another address is kept.
    void launchPlaylistArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QStringList{} << QString();
        QTest::newRow("options only") << QStringList{"--tv"} << QString();
        QTest::newRow("absolute path") << QStringList{"/tmp/a.m3u"} << "/tmp/a.m3u";
        QTest::newRow("relative path") << QStringList{"listas/a.m3u"} << QDir::current().absoluteFilePath("listas/a.m3u");
        QTest::newRow("after an option") << QStringList{"--tv", "http://x.example/a.m3u"} << "http://x.example/a.m3u";
        QTest::newRow("file address") << QStringList{"file:///tmp/a%20b.m3u"} << "/tmp/a b.m3u";
    }
    void launchPlaylistArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(orvo::launchPlaylistArgument(arguments), expected);
    }

    // The real view: the next screen is asked for ahead at once, the check
    // runs after its first frame, and a stored session goes home without the
    // portal hearing from us.
    void viewRoutesAfterFirstFrameWithoutRequest()
    {
        FakePortal portal;
        QVERIFY(portal.isRunning());
        TestScope s;
        s.prefs->setString(keys::kAuthUsername, QStringLiteral("demo"));
        s.prefs->setString(keys::kAuthPassword, QStringLiteral("demo"));
        s.prefs->setString(keys::kAuthDns, portal.baseUrl());
        s.prefs->setBool(keys::kIsLoggedIn, true);
        QSignalSpy spy(&s.navigator(), &Navigator::replaceRequested);
        QSignalSpy prepared(&s.navigator(), &Navigator::prepareRequested);

        QQuickView view;
        s.install(*view.engine());
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(800, 600);
        view.setSource(QUrl(QStringLiteral("qrc:/Orvo/features/auth/presentation/screens/SplashScreen.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().isEmpty() ? QString() : view.errors().first().toString()));
        QCOMPARE(spy.size(), 0); // nothing before a frame was drawn
        // The screen it goes to is built ahead while it comes up.
        QCOMPARE(routes(prepared), QStringList{QStringLiteral("HomeScreen")});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(routes(spy), QStringList{QStringLiteral("HomeScreen")});
        QTest::qWait(100);
        QCOMPARE(spy.size(), 1);

        for (const QString &line : portal.requestLog()) {
            const QString path = QJsonDocument::fromJson(line.toUtf8()).object().value("path").toString();
            QVERIFY2(!path.startsWith(QStringLiteral("/player_api.php")) && !path.startsWith(QStringLiteral("/live/")),
                     qPrintable(line));
        }
    }

    // The root view builds the screen the splash goes to while the splash
    // comes up, shows that very screen when the splash asks for it, and
    // destroys it once it has left the stack.
    void rootShowsTheScreenBuiltAhead()
    {
        TestScope s; // no session: the login screen
        QQmlApplicationEngine engine;
        s.install(engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.load(QUrl(QStringLiteral("qrc:/Orvo/OrvoApp.qml")));
        QVERIFY(!engine.rootObjects().isEmpty());
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        auto *stack = window->findChild<QQuickItem *>(QStringLiteral("screenStack"));
        QVERIFY(stack);

        // Built before the window was shown or anything was drawn.
        QPointer<QQuickItem> userField = window->findChild<QQuickItem *>(QStringLiteral("userField"));
        QVERIFY(userField);
        QCOMPARE(stack->property("depth").toInt(), 1);

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto showsLogin = [&] {
            auto *current = qvariant_cast<QQuickItem *>(stack->property("currentItem"));
            return current && userField && current->isAncestorOf(userField) && !stack->property("busy").toBool();
        };
        QTRY_VERIFY(showsLogin());
        QVERIFY(userField->isVisible());
        QCOMPARE(window->findChildren<QQuickItem *>(QStringLiteral("userField")).size(), 1);

        // Replaced in turn (a login), it goes.
        s.navigator().replace(QStringLiteral("LoginScreen"));
        QTRY_VERIFY(userField.isNull());
        QTRY_COMPARE(window->findChildren<QQuickItem *>(QStringLiteral("userField")).size(), 1);
    }
};

QTEST_MAIN(TestSplashRouting)
#include "tst_splash_routing.moc"
