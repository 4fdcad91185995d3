// The splash screen routes by the stored session: home with a session, login
// without one, and never a request to the portal on the way.
#include "core/platform/navigator.h"
#include "core/platform/preferences_store.h"
#include "core/theme/app_theme.h"
#include "features/auth/presentation/screens/splash_screen_state.h"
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
