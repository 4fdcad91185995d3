// The account switcher in a real window, driven by keys: the button opens
// the list on the account in use, Up/Down/Left/Right move through its rows
// and actions, Enter chooses (another account opens the home screen anew),
// "Editar" and "Añadir cuenta" open the form over the home screen, and
// "Eliminar" asks first (Cancelar has the focus) before the account goes.
#include "accounts/account_providers.h"
#include "accounts/account_store.h"
#include "core/platform/navigator.h"
#include "core/theme/app_theme.h"
#include "portal/session/session_keys.h"
#include "support/test_scope.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

// Called once in initTestCase, so the Orvo QML types are known before any view loads
// AccountSwitcher.qml.
extern void qml_register_types_Orvo();

using namespace orvo;
using namespace orvo::test;

// Each test gets a fresh scope, view and spies from init(), and cleanup() drops them, so no focus,
// menu state, store change or signal count carries over between tests.
class TestAccountSwitcher : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestScope> scope;
    std::unique_ptr<QQuickView> view;
    // Both spies watch the scope's navigator and are made anew in init(), so their counts start at
    // zero for each test.
    std::unique_ptr<QSignalSpy> replaceAll;
    std::unique_ptr<QSignalSpy> pushes;

    AccountStore &store() { return scope->read(accountStoreProvider); }
    // Searches the root object first and then the window's content item, returning the first
    // match, or null when neither holds the name.
    QQuickItem *find(const QString &name) const
    {
        // The list and the dialog live in the window's overlay.
        for (QQuickItem *root : {view->rootObject(), view->contentItem()}) {
            if (QQuickItem *found = root->findChild<QQuickItem *>(name))
                return found;
        }
        return nullptr;
    }
    QString focused() const
    {
        // Returns "none" instead of an empty name when nothing has focus, so a failed comparison
        // shows what went wrong.
        QQuickItem *f = view->activeFocusItem();
        return f ? f->objectName() : QStringLiteral("none");
    }
    void key(Qt::Key k)
    {
        QTest::keyClick(view.get(), k);
        // Processing events after each click lets the QML handlers move focus and emit navigator
        // signals before the test looks.
        QCoreApplication::processEvents();
    }
    bool menuOpen() const { return view->rootObject()->property("menuOpen").toBool(); }
    void openMenu()
    {
        QQuickItem *button = find(QStringLiteral("accountButton"));
        // Focus is forced onto the button first, so Return reaches it whatever held focus before.
        button->forceActiveFocus();
        key(Qt::Key_Return);
        // Polls until the list reports itself open, since opening can need more event processing
        // than the single click.
        QTRY_VERIFY(menuOpen());
    }

private slots:
    void initTestCase()
    {
        // Set before any scope exists, so it is in place for every test's store.
        qputenv("ORVO_DISABLE_SECRET_SERVICE", "1");
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qml_register_types_Orvo();
        AppTheme::loadFonts();
    }

    // Three playlist accounts, the second one in use.
    void init()
    {
        scope = std::make_unique<TestScope>();
        // Accounts a0 to a2 get last_used 0 to 2, so a2 is the most recently used: removing a1,
        // the one in use, makes a2 current.
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            list.push_back({{"id", "a" + n}, {"kind", "playlist"}, {"name", "Lista " + n},
                            {"address", "/tmp/lista" + n + ".m3u"}, {"key", "k" + n}, {"last_used", i}});
        }
        // Written before the view loads, so the button and list start on "Lista 1".
        scope->prefs->setRaw(keys::kAccounts, list);
        scope->prefs->setString(keys::kCurrentAccount, QStringLiteral("a1"));
        // The spies exist before the view loads, so navigation requested while loading is counted
        // too.
        replaceAll = std::make_unique<QSignalSpy>(&scope->navigator(), &Navigator::replaceAllRequested);
        pushes = std::make_unique<QSignalSpy>(&scope->navigator(), &Navigator::pushRequested);

        view = std::make_unique<QQuickView>();
        scope->install(*view->engine());
        view->engine()->addImportPath(QStringLiteral("qrc:/"));
        view->resize(800, 600);
        view->setSource(QUrl(QStringLiteral("qrc:/Orvo/features/accounts/presentation/AccountSwitcher.qml")));
        QVERIFY2(view->status() == QQuickView::Ready,
                 qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
        view->show();
        // Activating and waiting for exposure lets the key clicks reach the view.
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }
    void cleanup()
    {
        // The view goes first, while the scope it was installed from still exists.
        view.reset();
        replaceAll.reset();
        pushes.reset();
        scope.reset();
    }

    void buttonShowsTheAccountInUse()
    {
        QCOMPARE(find(QStringLiteral("accountButton"))->property("text").toString(), QStringLiteral("Lista 1"));
    }

    // Keys in the list, from the account in use (row 1, "Lista 1").
    void keysInTheList_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        // Letters map to keys: U Up, D Down, L Left, R Right. Rows 0 to 2 are the accounts and
        // "Añadir cuenta" sits below them; from row 1, "DD" goes to row 2 and then to "Añadir
        // cuenta".
        QTest::newRow("opens on the account in use") << "" << "account_1";
        QTest::newRow("up") << "U" << "account_0";
        QTest::newRow("up at the top stays") << "UU" << "account_0";
        QTest::newRow("right to Editar") << "R" << "edit_1";
        QTest::newRow("right to Eliminar") << "RR" << "remove_1";
        QTest::newRow("right at the end stays") << "RRR" << "remove_1";
        QTest::newRow("down keeps the column") << "RD" << "edit_2";
        QTest::newRow("down to Añadir cuenta") << "DD" << "addAccount";
        QTest::newRow("down at the bottom stays") << "DDD" << "addAccount";
        QTest::newRow("up from Añadir cuenta") << "DDU" << "account_2";
        QTest::newRow("left back to the account") << "RRL" << "edit_1";
    }
    void keysInTheList()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        openMenu();
        // Any letter other than U, D or L sends Right.
        for (QChar c : keys)
            key(c == 'U' ? Qt::Key_Up : c == 'D' ? Qt::Key_Down : c == 'L' ? Qt::Key_Left : Qt::Key_Right);
        QCOMPARE(focused(), expected);
        // Escape closes the list; the button has the focus again.
        key(Qt::Key_Escape);
        QTRY_VERIFY(!menuOpen());
        QCOMPARE(focused(), QStringLiteral("accountButton"));
    }

    void choosingAnotherAccountOpensItsHome()
    {
        openMenu();
        // From row 1, Up reaches a0, so Return makes a0 current and asks for the home screen once.
        key(Qt::Key_Up);
        key(Qt::Key_Return);
        QCOMPARE(store().current()->id, QStringLiteral("a0"));
        QCOMPARE(replaceAll->size(), 1);
        QCOMPARE(replaceAll->at(0).at(0).toString(), QStringLiteral("HomeScreen"));
    }

    void choosingTheAccountInUseChangesNothing()
    {
        openMenu();
        // Return on the row already in use closes the list without asking for any screen.
        key(Qt::Key_Return);
        QTRY_VERIFY(!menuOpen());
        QCOMPARE(replaceAll->size(), 0);
    }

    void editAndAddOpenTheForm_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("accountId"); // empty: "Añadir cuenta"
        // From row 1, D reaches row 2 and R its Editar, so the form opens for a2; "DD" reaches
        // "Añadir cuenta", which passes an empty id.
        QTest::newRow("Editar") << "DR" << "a2";
        QTest::newRow("Añadir cuenta") << "DD" << "";
    }
    void editAndAddOpenTheForm()
    {
        QFETCH(QString, keys);
        QFETCH(QString, accountId);
        openMenu();
        for (QChar c : keys)
            key(c == 'D' ? Qt::Key_Down : Qt::Key_Right);
        key(Qt::Key_Return);
        QCOMPARE(pushes->size(), 1);
        QCOMPARE(pushes->at(0).at(0).toString(), QStringLiteral("LoginScreen"));
        QCOMPARE(pushes->at(0).at(1).toMap().value(QStringLiteral("accountId")).toString(), accountId);
    }

    // "Eliminar" asks; Cancelar has the focus, Right and Enter confirm.
    void removalIsConfirmed_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("nowInUse");
        QTest::addColumn<int>("homesOpened");
        QTest::newRow("cancelled") << 0 << false << "a1" << 0;
        QTest::newRow("one not in use") << 0 << true << "a1" << 0;
        QTest::newRow("the one in use: the last used other opens") << 1 << true << "a2" << 1;
    }
    void removalIsConfirmed()
    {
        QFETCH(int, row);
        QFETCH(bool, confirm);
        QFETCH(QString, nowInUse);
        QFETCH(int, homesOpened);
        openMenu();
        // The list opens on row 1, so only row 0 needs an Up; two Rights then reach that row's
        // Eliminar.
        if (row == 0)
            key(Qt::Key_Up);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        QCOMPARE(focused(), QStringLiteral("remove_%1").arg(row));
        key(Qt::Key_Return);
        // The dialog opens after the key, so the test polls until Cancelar holds the focus.
        QTRY_COMPARE(focused(), QStringLiteral("cancelRemoval"));
        QVERIFY(find(QStringLiteral("confirmText"))->property("text").toString().contains(QStringLiteral("Lista %1").arg(row)));
        if (confirm) {
            // Without this Right, the next Return lands on Cancelar and nothing is removed.
            key(Qt::Key_Right);
            QCOMPARE(focused(), QStringLiteral("confirmRemovalButton"));
        }
        key(Qt::Key_Return);
        QCOMPARE(store().accounts().size(), confirm ? 2 : 3);
        QCOMPARE(store().current()->id, nowInUse);
        QCOMPARE(replaceAll->size(), homesOpened);
        if (homesOpened)
            QCOMPARE(replaceAll->at(0).at(0).toString(), QStringLiteral("HomeScreen"));
    }

    // The last account removed: the form to add one is all that is left.
    void removingTheLastAccountOpensTheForm()
    {
        // Only a1 is left; the list opens on it, and two Rights reach its Eliminar.
        store().remove(QStringLiteral("a0"));
        store().remove(QStringLiteral("a2"));
        openMenu();
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        QTRY_COMPARE(focused(), QStringLiteral("cancelRemoval"));
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        QVERIFY(store().isEmpty());
        QCOMPARE(replaceAll->size(), 1);
        // With no account left, the whole stack is replaced by the login form, not the home
        // screen.
        QCOMPARE(replaceAll->at(0).at(0).toString(), QStringLiteral("LoginScreen"));
    }
};

QTEST_MAIN(TestAccountSwitcher)
#include "tst_account_switcher.moc"
