// The login screen ("Añadir cuenta") in a real window, driven by keys and
// clicks: the key table, the editing flags, Tab order, the two messages, the
// busy button and the preset code; the two kinds, the playlist form, the
// portal offer, editing an account and leaving the form. The account repository is a recording stand-in so each
// answer arrives exactly when the test says.
#include "accounts/account_providers.h"
#include "accounts/account_store.h"
#include "core/platform/navigator.h"
#include "core/theme/app_theme.h"
#include "features/auth/presentation/screens/login_screen_state.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "support/test_scope.h"

#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

extern void qml_register_types_Orvo();

using namespace orvo;
using namespace orvo::test;

namespace {

class RecordingAuthRepository final : public AuthRepository
{
public:
    struct Call {
        QString alias, dns, password, username;
        QPointer<QObject> context;
        std::function<void(const LoginResult &)> done;
    };
    QList<Call> calls;

    void login(const QString &alias, const QString &dns, const QString &password, const QString &username,
               QObject *context, std::function<void(const LoginResult &)> done) override
    {
        calls.append({alias, dns, password, username, context, std::move(done)});
    }
    void answer(int index, bool ok)
    {
        const Call &c = calls.at(index);
        if (c.context && c.done)
            c.done(ok ? LoginResult{} : LoginResult{LoginResult::Kind::Refused, QStringLiteral("prueba")});
    }
    void logout(QObject *, std::function<void()> done) override { done(); }
    bool hasStoredCredentials() const override { return false; }
};

const QString kMissingUrl = QStringLiteral("Introduce la URL del servidor.");
const QString kLoginFailed = QStringLiteral("Usuario, contraseña o DNS incorrectos. Revisa los datos.");

} // namespace

class TestLoginScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestScope> scope;
    RecordingAuthRepository repo;
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<QSignalSpy> routes;

    QQuickItem *item(const char *name) const
    {
        QQuickItem *found = view->rootObject()->findChild<QQuickItem *>(QLatin1String(name));
        if (!found)
            qWarning("no item %s", name);
        return found;
    }
    LoginScreenState *state() const { return view->rootObject()->findChild<LoginScreenState *>(); }
    QString focused() const
    {
        QQuickItem *f = view->activeFocusItem();
        for (const char *name : {"userField", "passwordField", "urlField", "loginButton", "portalTab", "playlistTab",
                                 "playlistField", "chooseFileButton", "guideField", "nameField", "asPortalButton",
                                 "asPlaylistButton", "cancelButton"})
            if (f == item(name))
                return QLatin1String(name);
        return f ? QStringLiteral("other:") + f->metaObject()->className() : QStringLiteral("none");
    }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    QString errorShown() const
    {
        QQuickItem *e = item("errorText");
        return e->isVisible() ? e->property("text").toString() : QString();
    }

    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view.get(), k, mods); }
    // Enter on a field: editable now, focus on the next turn of the event loop.
    void activate(Qt::Key k = Qt::Key_Return)
    {
        key(k);
        QCoreApplication::processEvents();
    }
    void type(const QString &s)
    {
        for (QChar c : s)
            QTest::keyClick(view.get(), c.toLatin1());
    }
    void click(QQuickItem *target, QPointF local = QPointF(-1, -1))
    {
        if (local.x() < 0)
            local = QPointF(target->width() / 2, target->height() / 2);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, target->mapToScene(local).toPoint());
    }
    // Fills the three fields the way a keyboard user does.
    void fill(const QString &user, const QString &password, const QString &url)
    {
        QCOMPARE(focused(), QStringLiteral("userField"));
        activate();
        type(user);
        key(Qt::Key_Down);
        activate();
        type(password);
        key(Qt::Key_Down);
        activate();
        type(url);
        key(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("loginButton"));
    }

    void openScreen(QSize size = QSize(1280, 720))
    {
        view = std::make_unique<QQuickView>();
        scope->install(*view->engine());
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(QUrl(QStringLiteral("qrc:/Orvo/features/auth/presentation/screens/LoginScreen.qml")));
        QVERIFY2(view->status() == QQuickView::Ready,
                 qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
        QSignalSpy firstFrame(state(), &LoginScreenState::firstFrameShown);
        view->show();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // After the first frame the user-name field takes the focus.
        QTRY_COMPARE(firstFrame.size(), 1);
        QCOMPARE(focused(), QStringLiteral("userField"));
    }

private slots:
    void initTestCase()
    {
        qputenv("ORVO_DISABLE_SECRET_SERVICE", "1");
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qml_register_types_Orvo();
        AppTheme::loadFonts();
    }

    void init()
    {
        scope = std::make_unique<TestScope>();
        scope->use<AuthRepository>(authRepositoryProvider, repo);
        repo.calls.clear();
        routes = std::make_unique<QSignalSpy>(&scope->navigator(), &Navigator::replaceRequested);
        openScreen();
    }

    void cleanup()
    {
        view.reset();
        routes.reset();
        scope.reset();
    }

    void arrowKeys_data()
    {
        QTest::addColumn<QString>("keys"); // D: down, U: up
        QTest::addColumn<QString>("expected");
        QTest::newRow("down to password") << "D" << "passwordField";
        QTest::newRow("down to server address") << "DD" << "urlField";
        QTest::newRow("down to the button") << "DDD" << "loginButton";
        QTest::newRow("down on the button stays") << "DDDD" << "loginButton";
        QTest::newRow("up from the button to the server address") << "DDDU" << "urlField";
        QTest::newRow("up from the server address to password") << "DDU" << "passwordField";
        QTest::newRow("up from password to user name") << "DU" << "userField";
        QTest::newRow("up from the user name to the kinds") << "U" << "portalTab";
        QTest::newRow("down from the kinds to the user name") << "UD" << "userField";
    }
    void arrowKeys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        for (QChar c : keys)
            key(c == QLatin1Char('D') ? Qt::Key_Down : Qt::Key_Up);
        QCOMPARE(focused(), expected);
        // Moving around never makes a field editable.
        QVERIFY(!state()->userEditing() && !state()->passwordEditing() && !state()->urlEditing());
    }

    void tabOrder()
    {
        const QStringList order = {"userField", "passwordField", "urlField", "loginButton"};
        for (int i = 1; i < order.size(); ++i) {
            key(Qt::Key_Tab);
            QCOMPARE(focused(), order[i]);
        }
        for (int i = order.size() - 2; i >= 0; --i) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focused(), order[i]);
        }
    }

    // After an arrow move, typed characters reach a field only after Enter,
    // Select or a click.
    void typingOnlyWhenEditable()
    {
        key(Qt::Key_Down);
        key(Qt::Key_Up);
        type("abc");
        QCOMPARE(text("userField"), QString());
        activate(Qt::Key_Return);
        QVERIFY(state()->userEditing());
        type("abc");
        QCOMPARE(text("userField"), QStringLiteral("abc"));
        QCOMPARE(state()->userText(), QStringLiteral("abc"));

        key(Qt::Key_Down);
        type("x");
        QCOMPARE(text("passwordField"), QString());
        activate(Qt::Key_Select);
        QVERIFY(state()->passwordEditing());
        type("pw");
        QCOMPARE(state()->passwordText(), QStringLiteral("pw"));

        key(Qt::Key_Down);
        activate(Qt::Key_Enter); // the keypad's Enter
        type("h");
        QCOMPARE(text("urlField"), QStringLiteral("h"));

        // A field stays editable when the arrows leave it and come back.
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        type("d");
        QCOMPARE(text("userField"), QStringLiteral("abcd"));
    }

    // What one key does in a field, by how the field got the focus and
    // whether it was being edited. Select, Up and Down keep the remote's
    // table everywhere; a TV device keeps it for every key.
    void keysInAField_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("how");     // initial, tab, backtab, click, arrow
        QTest::addColumn<bool>("wasEditing"); // the field's flag before the focus came
        QTest::addColumn<int>("key");         // a letter types "a"
        QTest::addColumn<QString>("text");    // the field's text afterwards
        QTest::addColumn<QString>("focus");   // where the focus is afterwards
        QTest::addColumn<bool>("focusEditing"); // that control's editing flag
        QTest::addColumn<bool>("submitted");  // a login attempt ran

        const int letter = Qt::Key_A, ret = Qt::Key_Return, pad = Qt::Key_Enter, sel = Qt::Key_Select,
                  down = Qt::Key_Down, up = Qt::Key_Up;
        // Printable keys.
        QTest::newRow("initial, letter") << false << "userField" << "initial" << false << letter << "a" << "userField" << true << false;
        QTest::newRow("tab, letter") << false << "passwordField" << "tab" << false << letter << "a" << "passwordField" << true << false;
        QTest::newRow("shift+tab, letter") << false << "passwordField" << "backtab" << false << letter << "a" << "passwordField" << true << false;
        QTest::newRow("click, letter") << false << "urlField" << "click" << false << letter << "a" << "urlField" << true << false;
        QTest::newRow("arrow, letter ignored") << false << "passwordField" << "arrow" << false << letter << "" << "passwordField" << false << false;
        QTest::newRow("arrow, editing, letter") << false << "passwordField" << "arrow" << true << letter << "a" << "passwordField" << true << false;
        // Enter in a field being edited: its submit action.
        QTest::newRow("tab, enter: next field") << false << "passwordField" << "tab" << false << ret << "" << "urlField" << true << false;
        QTest::newRow("click, keypad enter: next field") << false << "userField" << "click" << false << pad << "" << "passwordField" << true << false;
        QTest::newRow("arrow, editing, enter: next field") << false << "userField" << "arrow" << true << ret << "" << "passwordField" << true << false;
        QTest::newRow("tab, enter in the last field: login") << false << "urlField" << "tab" << false << ret << "" << "urlField" << false << true;
        QTest::newRow("click, keypad enter in the last field: login") << false << "urlField" << "click" << false << pad << "" << "urlField" << false << true;
        // Enter in a field not being edited: the remote's table.
        QTest::newRow("initial, enter: editable") << false << "userField" << "initial" << false << ret << "" << "userField" << true << false;
        QTest::newRow("arrow, enter: editable") << false << "passwordField" << "arrow" << false << ret << "" << "passwordField" << true << false;
        QTest::newRow("arrow, keypad enter: editable") << false << "urlField" << "arrow" << false << pad << "" << "urlField" << true << false;
        QTest::newRow("arrow, select: editable") << false << "urlField" << "arrow" << false << sel << "" << "urlField" << true << false;
        QTest::newRow("click, select: stays") << false << "userField" << "click" << false << sel << "" << "userField" << true << false;
        // Arrows move without editing.
        QTest::newRow("tab, down") << false << "userField" << "backtab" << false << down << "" << "passwordField" << false << false;
        QTest::newRow("click, up") << false << "urlField" << "click" << false << up << "" << "passwordField" << false << false;
        // A TV device: the remote's table for every key.
        QTest::newRow("tv: initial, letter ignored") << true << "userField" << "initial" << false << letter << "" << "userField" << false << false;
        QTest::newRow("tv: tab, letter ignored") << true << "passwordField" << "tab" << false << letter << "" << "passwordField" << false << false;
        QTest::newRow("tv: click, letter") << true << "passwordField" << "click" << false << letter << "a" << "passwordField" << true << false;
        QTest::newRow("tv: click, enter: stays") << true << "userField" << "click" << false << ret << "" << "userField" << true << false;
        QTest::newRow("tv: arrow, enter: editable") << true << "passwordField" << "arrow" << false << ret << "" << "passwordField" << true << false;
    }
    void keysInAField()
    {
        QFETCH(bool, tv);
        QFETCH(QString, field);
        QFETCH(QString, how);
        QFETCH(bool, wasEditing);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, focus);
        QFETCH(bool, focusEditing);
        QFETCH(bool, submitted);
        if (tv) {
            view.reset();
            scope->setTelevisionDevice(true);
            openScreen();
        }
        const QStringList order = {"userField", "passwordField", "urlField", "loginButton"};
        const int at = order.indexOf(field);
        const auto editing = [this](const QString &name) {
            if (name == QLatin1String("userField"))
                return state()->userEditing();
            if (name == QLatin1String("passwordField"))
                return state()->passwordEditing();
            if (name == QLatin1String("urlField"))
                return state()->urlEditing();
            return false;
        };
        const auto setEditing = [this](const QString &name, bool on) {
            if (name == QLatin1String("userField"))
                state()->setUserEditing(on);
            else if (name == QLatin1String("passwordField"))
                state()->setPasswordEditing(on);
            else
                state()->setUrlEditing(on);
        };
        setEditing(field, wasEditing);

        // Bring the focus to the field the way the row says.
        const QByteArray target = field.toLatin1();
        if (how == QLatin1String("tab")) {
            item(order[at - 1].toLatin1())->forceActiveFocus();
            this->key(Qt::Key_Tab);
        } else if (how == QLatin1String("backtab")) {
            item(order[at + 1].toLatin1())->forceActiveFocus();
            this->key(Qt::Key_Backtab, Qt::ShiftModifier);
        } else if (how == QLatin1String("click")) {
            click(item(target));
        } else if (how == QLatin1String("arrow")) {
            if (at == 0) {
                item("passwordField")->forceActiveFocus();
                this->key(Qt::Key_Up);
            } else {
                item(order[at - 1].toLatin1())->forceActiveFocus();
                this->key(Qt::Key_Down);
            }
        }
        QCOMPARE(focused(), field);

        if (key == Qt::Key_A)
            type("a");
        else
            activate(Qt::Key(key));
        QCOMPARE(this->text(target.constData()), text);
        QCOMPARE(focused(), focus);
        QCOMPARE(editing(focus), focusEditing);
        // The server field is empty, so an attempt ends at once in its message.
        QCOMPARE(errorShown(), submitted ? kMissingUrl : QString());
    }

    // A desktop user fills the form as on any other: user name, Tab,
    // password, Tab, address, Enter; or Enter after each field.
    void desktopKeyboardFlow_data()
    {
        QTest::addColumn<QList<int>>("between"); // the keys after each field
        QTest::newRow("tab, tab, enter") << QList<int>{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return};
        QTest::newRow("enter, keypad enter, enter") << QList<int>{Qt::Key_Return, Qt::Key_Enter, Qt::Key_Return};
    }
    void desktopKeyboardFlow()
    {
        QFETCH(QList<int>, between);
        const QStringList typed = {"demo", "pw", "portal.example.com"};
        for (int i = 0; i < typed.size(); ++i) {
            type(typed[i]);
            key(Qt::Key(between[i]));
        }
        QCOMPARE(repo.calls.size(), 1);
        QCOMPARE(repo.calls[0].username, typed[0]);
        QCOMPARE(repo.calls[0].password, typed[1]);
        QCOMPARE(repo.calls[0].dns, typed[2]);
        repo.answer(0, true);
        QCOMPARE(routes->size(), 1);
        QCOMPARE(routes->at(0).at(0).toString(), QStringLiteral("HomeScreen"));
    }

    void clicks()
    {
        // A click on a field makes it editable and focuses it.
        click(item("urlField"));
        QCOMPARE(focused(), QStringLiteral("urlField"));
        QVERIFY(state()->urlEditing());
        type("host");
        QCOMPARE(text("urlField"), QStringLiteral("host"));

        // A press on another field ends the first one's editing.
        click(item("passwordField"));
        QVERIFY(!state()->urlEditing());
        QVERIFY(state()->passwordEditing());
        QCOMPARE(focused(), QStringLiteral("passwordField"));

        // A click outside the controls takes the focus off the form and ends
        // all editing.
        click(view->rootObject(), QPointF(5, 5));
        QVERIFY(!state()->passwordEditing());
        QVERIFY2(!focused().endsWith(QLatin1String("Field")) && focused() != QLatin1String("loginButton"),
                 qPrintable(focused()));
        type("zz");
        QCOMPARE(text("passwordField"), QString());
    }

    void emptyServerAddress()
    {
        fill("demo", "demo", "   ");
        key(Qt::Key_Return);
        QCOMPARE(errorShown(), kMissingUrl);
        QVERIFY(!state()->isLoading());
        QVERIFY(repo.calls.isEmpty());
    }

    void failedLoginAndBusyButton()
    {
        fill(" demo ", "pw ", "127.0.0.1:8080");
        key(Qt::Key_Return);
        QCOMPARE(repo.calls.size(), 1);
        const auto &c = repo.calls[0];
        QCOMPARE(c.alias, QStringLiteral("Mi Lista"));
        QCOMPARE(c.dns, QStringLiteral("127.0.0.1:8080"));
        QCOMPARE(c.password, QStringLiteral("pw ")); // as typed: the repository trims
        QCOMPARE(c.username, QStringLiteral(" demo "));
        QVERIFY(state()->isLoading());
        QVERIFY(item("loginBusy")->isVisible());
        QCOMPARE(focused(), QStringLiteral("loginButton"));

        // The busy button ignores Enter, Select, Space and clicks.
        key(Qt::Key_Return);
        key(Qt::Key_Select);
        key(Qt::Key_Space);
        click(item("loginButton"));
        QCOMPARE(repo.calls.size(), 1);

        // The server field's submit action still starts a second attempt.
        QVERIFY(QMetaObject::invokeMethod(item("urlField"), "accepted"));
        QCOMPARE(repo.calls.size(), 2);
        QVERIFY(!state()->urlEditing());

        repo.answer(0, false);
        QVERIFY(!state()->isLoading());
        QCOMPARE(errorShown(), kLoginFailed);
        QCOMPARE(routes->size(), 0);
        // The fields keep their text; editing them leaves the message.
        QCOMPARE(text("userField"), QStringLiteral(" demo "));
        click(item("userField"));
        type("x");
        QCOMPARE(errorShown(), kLoginFailed);

        // A new attempt clears it first.
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QCOMPARE(repo.calls.size(), 3);
        QCOMPARE(errorShown(), QString());
    }

    void successGoesHome()
    {
        fill("demo", "demo", "portal.example.com");
        key(Qt::Key_Select);
        QCOMPARE(repo.calls.size(), 1);
        repo.answer(0, true);
        QCOMPARE(routes->size(), 1);
        QCOMPARE(routes->at(0).at(0).toString(), QStringLiteral("HomeScreen"));
        QCOMPARE(errorShown(), QString());
    }

    void presetCodeInUpperCase()
    {
        fill("demo", "demo", "  " + LoginScreenState::presetCode().toUpper() + " ");
        key(Qt::Key_Return);
        QCOMPARE(repo.calls.size(), 1);
        QCOMPARE(repo.calls[0].dns, LoginScreenState::defaultPortalAddress());
        QCOMPARE(text("urlField"), LoginScreenState::defaultPortalAddress());
        QVERIFY(LoginScreenState::defaultPortalAddress().startsWith(QLatin1String("https://")));
        QVERIFY(LoginScreenState::defaultPortalAddress().endsWith(QLatin1String(":443")));
    }

    // Up and Down run through the shown kind's controls; Left and Right on
    // the kinds choose one.
    void playlistKindKeys_data()
    {
        QTest::addColumn<QString>("keys"); // U D L R
        QTest::addColumn<QString>("expected");
        QTest::newRow("right shows the playlist form") << "UR" << "playlistTab";
        QTest::newRow("down to the address") << "URD" << "playlistField";
        QTest::newRow("down to the file chooser") << "URDD" << "chooseFileButton";
        QTest::newRow("down to the guide") << "URDDD" << "guideField";
        QTest::newRow("down to the name") << "URDDDD" << "nameField";
        QTest::newRow("down to the button") << "URDDDDD" << "loginButton";
        QTest::newRow("up from the button to the name") << "URDDDDDU" << "nameField";
        QTest::newRow("left back to the portal") << "URL" << "portalTab";
        QTest::newRow("down from the portal tab") << "URLD" << "userField";
    }
    void playlistKindKeys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        for (QChar c : keys) {
            key(c == 'U' ? Qt::Key_Up : c == 'D' ? Qt::Key_Down : c == 'L' ? Qt::Key_Left : Qt::Key_Right);
            QCoreApplication::processEvents();
        }
        QCOMPARE(focused(), expected);
        QCOMPARE(state()->kind() == LoginScreenState::PlaylistKind, keys.count('R') > keys.count('L'));
        QVERIFY(item("playlistField")->isVisible() == (state()->kind() == LoginScreenState::PlaylistKind));
        QVERIFY(item("userField")->isVisible() == (state()->kind() == LoginScreenState::PortalKind));
    }

    // A name is proposed from the address until the user types one.
    void playlistNameIsProposed()
    {
        state()->setKind(LoginScreenState::PlaylistKind);
        state()->setPlaylistText(QStringLiteral("http://listas.example.org/tv/es.m3u"));
        QCOMPARE(text("nameField"), QStringLiteral("listas.example.org"));
        state()->setPlaylistText(QStringLiteral("/home/ana/Descargas/deportes.m3u"));
        QCOMPARE(text("nameField"), QStringLiteral("deportes"));
        state()->setNameText(QStringLiteral("Mis deportes"));
        state()->setPlaylistText(QStringLiteral("/home/ana/otra.m3u"));
        QCOMPARE(text("nameField"), QStringLiteral("Mis deportes"));
    }

    void playlistFormMessages()
    {
        state()->setKind(LoginScreenState::PlaylistKind);
        state()->submit();
        QCOMPARE(errorShown(), LoginScreenState::kMissingPlaylistMessage);
        // A file that holds no playlist is said at once.
        const QString notPlaylist = scope->home.path() + QStringLiteral("/nota.txt");
        QFile f(notPlaylist);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html>no</html>\n");
        f.close();
        state()->setPlaylistText(notPlaylist);
        state()->submit();
        QTRY_COMPARE(errorShown(), QStringLiteral("No es una lista M3U."));
        QVERIFY(!state()->isLoading());
        QVERIFY(scope->read(accountStoreProvider).isEmpty());
        QCOMPARE(routes->size(), 0);
    }

    // A playlist from a file becomes the account in use and home opens.
    void playlistFromAFileGoesHome()
    {
        const QString file = scope->home.path() + QStringLiteral("/canales.m3u");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#EXTM3U\n#EXTINF:-1 group-title=\"Noticias\",Uno\nhttp://127.0.0.1:9/uno.ts\n");
        f.close();
        key(Qt::Key_Up);
        key(Qt::Key_Right);
        key(Qt::Key_Down);
        activate();
        type("/");
        state()->setPlaylistText(file); // the rest of the path, as typed
        QCOMPARE(text("nameField"), QStringLiteral("canales"));
        for (int i = 0; i < 4; ++i)
            key(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("loginButton"));
        key(Qt::Key_Return);
        QTRY_COMPARE(routes->size(), 1);
        QCOMPARE(routes->at(0).at(0).toString(), QStringLiteral("HomeScreen"));
        const std::optional<Account> added = scope->read(accountStoreProvider).current();
        QVERIFY(added && added->isPlaylist());
        QCOMPARE(added->name, QStringLiteral("canales"));
        QCOMPARE(added->storedAddress, file);
    }

    // The provider API's own playlist: ORVO offers the portal account.
    void portalPlaylistOffersThePortal()
    {
        state()->setKind(LoginScreenState::PlaylistKind);
        state()->setPlaylistText(QStringLiteral("http://iptv.example.com:8080/get.php?username=ana&password=s3cr3t&type=m3u_plus"));
        state()->submit();
        QVERIFY(state()->portalOffer());
        QVERIFY(item("portalOfferText")->isVisible());
        QTRY_COMPARE(focused(), QStringLiteral("asPortalButton"));
        key(Qt::Key_Return);
        QCOMPARE(state()->kind(), int(LoginScreenState::PortalKind));
        QCOMPARE(repo.calls.size(), 1);
        QCOMPARE(repo.calls[0].dns, QStringLiteral("http://iptv.example.com:8080"));
        QCOMPARE(repo.calls[0].username, QStringLiteral("ana"));
        QCOMPARE(repo.calls[0].password, QStringLiteral("s3cr3t"));
    }

    // Opened over the home screen (an account exists): "Cancelar", Escape
    // and Back leave it; "Editar" fills it with the account.
    void overTheHomeScreen_data()
    {
        QTest::addColumn<int>("leaveKey");
        QTest::addColumn<QString>("focusedControl");
        QTest::newRow("escape") << int(Qt::Key_Escape) << QString();
        QTest::newRow("back") << int(Qt::Key_Back) << QString();
        // Pressed once: a second pop would leave the home screen too.
        QTest::newRow("enter on Cancelar") << int(Qt::Key_Return) << QStringLiteral("cancelButton");
    }
    void overTheHomeScreen()
    {
        QFETCH(int, leaveKey);
        QFETCH(QString, focusedControl);
        view.reset();
        QString id;
        scope->read(accountStoreProvider).addPlaylist(QStringLiteral("Lista"), QStringLiteral("/tmp/lista.m3u"),
                                                        QStringLiteral("http://guia.example.org/g.xml"), nullptr,
                                                        [&](const QString &added) { id = added; });
        QTRY_VERIFY(!id.isEmpty());
        openScreen();
        QVERIFY(state()->canCancel());
        QVERIFY(item("cancelButton")->isVisible());
        QSignalSpy pops(&scope->navigator(), &Navigator::popRequested);
        if (!focusedControl.isEmpty())
            item(qPrintable(focusedControl))->forceActiveFocus();
        key(Qt::Key(leaveKey));
        QCOMPARE(pops.size(), 1);

        // "Editar": the account's data, its kind fixed, no kind tabs.
        state()->setAccountId(id);
        QVERIFY(state()->isEditing());
        QCOMPARE(item("formTitle")->property("text").toString(), QStringLiteral("Editar cuenta"));
        QVERIFY(!item("portalTab")->isVisible());
        QCOMPARE(text("nameField"), QStringLiteral("Lista"));
        QTRY_COMPARE(text("playlistField"), QStringLiteral("/tmp/lista.m3u"));
        QCOMPARE(text("guideField"), QStringLiteral("http://guia.example.org/g.xml"));
        state()->setKind(LoginScreenState::PortalKind);
        QCOMPARE(state()->kind(), int(LoginScreenState::PlaylistKind));
    }

    void screenGoneBeforeAnswer()
    {
        fill("demo", "demo", "portal.example.com");
        key(Qt::Key_Return);
        QCOMPARE(repo.calls.size(), 1);
        // Removed from the stack but not yet destroyed (a page transition).
        state()->setMounted(false);
        repo.answer(0, true);
        QCOMPARE(routes->size(), 0);
        QVERIFY(state()->isLoading());
        // Destroyed: the answer goes nowhere.
        view.reset();
        repo.answer(0, true);
        QCOMPARE(routes->size(), 0);
    }

    // A short window scrolls the focused control into view (alignment 0.2).
    void scrollsFocusedControlIntoView()
    {
        view.reset();
        openScreen(QSize(800, 360));
        QQuickItem *flick = item("loginScroll");
        const auto contentY = [flick] { return flick->property("contentY").toReal(); };
        QVERIFY(flick->property("contentHeight").toReal() > flick->height());
        // Where a control's focus frame must end up: 20 % down the visible area.
        const auto target = [&](const char *name) {
            QQuickItem *frame = item(name)->parentItem()->parentItem(); // holder, then frame
            const qreal top = frame->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
            const qreal maxY = flick->property("contentHeight").toReal() - flick->height();
            return qBound<qreal>(0, top - 0.2 * (flick->height() - frame->height()), maxY);
        };

        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("loginButton"));
        QVERIFY(target("loginButton") > 0);
        QTRY_VERIFY(qAbs(contentY() - target("loginButton")) < 0.5);

        key(Qt::Key_Up);
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(focused(), QStringLiteral("userField"));
        QVERIFY(target("userField") < target("loginButton"));
        // Wait for the end of the scroll animation, not just its approach.
        QTRY_VERIFY(qAbs(contentY() - target("userField")) < 0.001);
        QTest::qWait(50);

        // The mouse wheel scrolls the form too (nothing on top swallows it).
        const qreal before = contentY();
        const QPointF at(400, 180);
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view.get(), &wheel);
        QTRY_VERIFY(contentY() > before);
    }

    // The window grows while a scroll is under way (as the screen built
    // ahead of the splash gets its size): the form fits, and it shows from
    // the top, title included, once the scroll is over.
    void aFormThatComesToFitIsNotLeftScrolled()
    {
        view.reset();
        openScreen(QSize(800, 360));
        QQuickItem *flick = item("loginScroll");
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QCOMPARE(focused(), QStringLiteral("loginButton"));
        QTRY_VERIFY(flick->property("contentY").toReal() > 20); // on its way down
        view->resize(1280, 720);
        QTRY_COMPARE(flick->height(), 720.0);
        QCOMPARE(flick->property("contentHeight").toReal(), flick->height());
        QTest::qWait(300); // longer than a scroll
        QCOMPARE(flick->property("contentY").toReal(), 0.0);
    }

    void tvFocusedButtonGrows_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("desktop") << false << qreal(1.0);
        QTest::newRow("television") << true << qreal(1.05);
    }
    void tvFocusedButtonGrows()
    {
        QFETCH(bool, tv);
        QFETCH(qreal, scale);
        view.reset();
        scope->setTelevisionDevice(tv);
        openScreen();
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QTRY_COMPARE(item("loginButton")->scale(), scale);
        // The theme's focus overlay tints the focused button on a television
        // device only.
        auto *overlay = item("loginButton")->findChild<QQuickItem *>(QStringLiteral("focusOverlay"));
        QVERIFY(overlay);
        QCOMPARE(overlay->isVisible(), tv);
        key(Qt::Key_Up);
        QTRY_COMPARE(item("loginButton")->scale(), qreal(1.0));
        QVERIFY(!overlay->isVisible());
    }
};

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
