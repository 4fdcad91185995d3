// The home screen in a real (offscreen) window: focus moves between the
// category panel, the grid and the search field as the key tables say, back
// requests, the tile's looks and the card's logo box.
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/platform/preferences_store.h"
#include "core/providers/platform_providers.h"
#include "features/live/presentation/screens/home_screen_state.h"
#include "portal/catalogue/live_repository.h"
#include "portal/portal_providers.h"
#include "portal/session/session_keys.h"
#include "support/quick_items.h"
#include "support/test_scope.h"

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QFontMetricsF>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

extern void qml_register_types_Orvo();

using namespace orvo;

namespace {

// Three categories of ten channels (the third of 200), answered on the next
// turn.
class InstantLiveRepository final : public LiveRepository
{
public:
    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        LiveCategoryList list;
        for (int c = 1; c <= 3; ++c)
            list.append({QString::number(c), QStringLiteral("Categoría %1").arg(c)});
        QTimer::singleShot(0, context, [done, list] { done({list, {}}); });
    }
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override
    {
        LiveStreamList list;
        const int count = categoryId == "3" ? 200 : 10;
        for (int i = 0; i < count; ++i)
            list.append({categoryId + "_" + QString::number(i), QStringLiteral("Cat%1 Canal %2").arg(categoryId).arg(i),
                         std::nullopt});
        QTimer::singleShot(0, context, [done, list] { done({list, {}}); });
    }
};

} // namespace

class TestHomeFocus : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<test::TestScope> scope;
    InstantLiveRepository live;
    std::unique_ptr<QQuickView> view;

    QQuickItem *root() const { return view->rootObject(); }
    // Views parent their delegates in the item tree only: search that.
    static QQuickItem *find(QQuickItem *from, const QString &name) { return test::findItem(from, name); }
    QQuickItem *item(const char *name) const { return find(root(), QString::fromLatin1(name)); }
    QQuickItem *tile(int i) const { return find(root(), QStringLiteral("categoryTile_%1").arg(i)); }
    HomeScreenState *state() const { return root()->findChild<HomeScreenState *>("homeState"); }
    QQuickItem *focused() const { return view->activeFocusItem(); }
    void key(int k) { QTest::keyClick(view.get(), Qt::Key(k)); }
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(view.get(), *c);
    }

private slots:
    void initTestCase()
    {
        QQuickStyle::setStyle("Material");
        qml_register_types_Orvo();
    }

    void makeScope(bool tv)
    {
        // A new run of the application over the same preferences file.
        view.reset();
        scope.reset();
        scope = std::make_unique<test::TestScope>(QString(), test::TestScope::Clock::Real);
        scope->use(sharedPreferencesProvider, *prefs);
        scope->setTelevisionDevice(tv);
        scope->use<LiveRepository>(liveRepositoryProvider, live);
    }

    void openView()
    {
        view = std::make_unique<QQuickView>();
        scope->install(*view->engine());
        view->engine()->addImportPath("qrc:/");
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1000, 600);
        view->setSource(QUrl("qrc:/Orvo/features/live/presentation/screens/HomeScreen.qml"));
        QVERIFY2(view->status() == QQuickView::Ready, qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
        view->show();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }

    // The frame of the grid's card at `index` (while it is built).
    QQuickItem *card(int index) const
    {
        QQuickItem *grid = item("channelGrid");
        QQuickItem *content = grid->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *cell : content->childItems()) {
            if (cell->isVisible() && cell->property("index").toInt() == index)
                return find(cell, "card");
        }
        return nullptr;
    }
    bool cursorDrawn(int index) const
    {
        QQuickItem *c = card(index);
        return c && c->property("border").value<QObject *>()->property("width").toReal() == 3
            && c->property("color").value<QColor>() == QColor("#202020");
    }
    bool ringDrawn(const char *button) const
    {
        QQuickItem *background = item(button)->property("background").value<QQuickItem *>();
        return background->property("border").value<QObject *>()->property("width").toReal() == 2;
    }
    bool cardInView(int index) const
    {
        QVariant inView;
        QMetaObject::invokeMethod(item("channelPanel"), "cardInView", Q_RETURN_ARG(QVariant, inView), Q_ARG(QVariant, index));
        return inView.toBool();
    }
    // The grid's scroll animation is running.
    bool scrolling() const
    {
        for (QObject *o : item("channelGrid")->findChildren<QObject *>()) {
            if (QByteArray(o->metaObject()->className()).contains("NumberAnimation") && o->property("running").toBool())
                return true;
        }
        return false;
    }
    void moveMouse(QPoint to) { QTest::mouseMove(view.get(), to); }

    void init()
    {
        home = std::make_unique<test::TempHome>();
        prefs = PreferencesStore::open(home->path() + QStringLiteral("/prefs"));
        makeScope(false);
        openView();
        QTRY_COMPARE(state()->filteredCount(), 10);
        QTRY_VERIFY_WITH_TIMEOUT(tile(0) && tile(0)->hasActiveFocus(), 2000);
    }

    void cleanup()
    {
        view.reset();
        scope.reset();
        prefs.reset();
        home.reset();
    }

    void firstTileIsSelectedAndFocused()
    {
        QCOMPARE(state()->selectedCategoryIdText(), QString("1"));
        QCOMPARE(scope->read(soundsProvider).clickCount(), 1);
        QCOMPARE(item("channelPanel")->property("columns").toInt(), 4); // 749 px panel
    }

    void arrowsMoveBetweenPanelAndGrid()
    {
        QQuickItem *grid = item("channelGrid");
        key(Qt::Key_Right);
        QVERIFY(grid->hasActiveFocus());
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        QCOMPARE(state()->focusedIndex(), 2);
        key(Qt::Key_Down);
        QCOMPARE(state()->focusedIndex(), 6);
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        QCOMPARE(state()->focusedIndex(), 4);
        QVERIFY(grid->hasActiveFocus());
        // First column: the outer handler returns to the selected category.
        key(Qt::Key_Left);
        QCOMPARE(focused(), tile(0));

        // Down through the list; Enter selects without a click sound.
        const int clicks = scope->read(soundsProvider).clickCount();
        key(Qt::Key_Down);
        QCOMPARE(focused(), tile(1));
        QCOMPARE(scope->read(soundsProvider).clickCount(), clicks + 1);
        key(Qt::Key_Return);
        QCOMPARE(state()->selectedCategoryIdText(), QString("2"));
        QCOMPARE(scope->read(soundsProvider).clickCount(), clicks + 1);
        QTRY_COMPARE(state()->filteredStreams().first().streamId, QString("2_0"));
        key(Qt::Key_Right);
        QVERIFY(grid->hasActiveFocus());
        QCOMPARE(state()->focusedIndex(), 0);
        key(Qt::Key_Left);
        QCOMPARE(focused(), tile(1));

        // Down stops at the last tile; Left moves to the previous element.
        key(Qt::Key_Down);
        QCOMPARE(focused(), tile(2));
        key(Qt::Key_Down);
        QCOMPARE(focused(), tile(2));
        key(Qt::Key_Left);
        QCOMPARE(focused(), tile(1));
        key(Qt::Key_Up);
        QCOMPARE(focused(), tile(0));
        // Up from the first tile leaves the list for the top bar.
        key(Qt::Key_Up);
        QCOMPARE(focused(), item("refreshButton"));
        key(Qt::Key_Down);
        QVERIFY(grid->hasActiveFocus());
        // Up from the top row goes to the top bar too.
        key(Qt::Key_Up);
        QCOMPARE(focused(), item("refreshButton"));
    }

    void searchFieldHandsFocusOn()
    {
        QQuickItem *grid = item("channelGrid");
        QQuickItem *field = item("searchField");
        // Up to the top bar, Right to the search button, Enter presses it.
        key(Qt::Key_Up);
        key(Qt::Key_Right);
        QCOMPARE(focused(), item("searchButton"));
        key(Qt::Key_Return);
        QTRY_VERIFY(field->hasActiveFocus());
        type("canal 3");
        QCOMPARE(state()->filteredCount(), 1);
        key(Qt::Key_Down);
        QVERIFY(grid->hasActiveFocus());
        key(Qt::Key_Up);
        QVERIFY(field->hasActiveFocus());

        // Backspace edits the field; it is not a back request there.
        QSignalSpy messages(&scope->navigator(), &Navigator::messageRequested);
        key(Qt::Key_Backspace);
        QCOMPARE(state()->searchText(), QString("canal "));
        QCOMPARE(messages.size(), 0);

        // Nothing matches: Down goes on to the selected category.
        type("zzz");
        QCOMPARE(state()->filteredCount(), 0);
        key(Qt::Key_Down);
        QCOMPARE(focused(), tile(0));

        QQuickItem *close = item("closeSearchButton");
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        QVERIFY(!field->isVisible());
        QCOMPARE(state()->filteredCount(), 10);
        QCOMPARE(focused(), item("focusSink"));
    }

    // Ctrl+F opens the search from anywhere on the screen, and takes an open
    // one back to its field with what was typed selected; Escape closes it
    // and the grid has the focus, on the result it was on if any.
    void findKeyAndEscape()
    {
        QQuickItem *field = item("searchField");
        key(Qt::Key_Right);
        QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(state()->isSearching());
        QTRY_VERIFY(field->hasActiveFocus());
        QVERIFY(!state()->isFavouriteAt(0)); // Ctrl+F is not F
        type("canal 3");
        key(Qt::Key_Down);
        QVERIFY(item("channelGrid")->hasActiveFocus());
        QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("selectedText").toString(), QString("canal 3"));
        key(Qt::Key_Escape);
        QVERIFY(!state()->isSearching());
        QVERIFY(!field->isVisible());
        QCOMPARE(state()->filteredCount(), 10);
        QTRY_VERIFY(item("channelGrid")->hasActiveFocus());
        // Not searching, Escape does nothing here.
        key(Qt::Key_Escape);
        QVERIFY(item("channelGrid")->hasActiveFocus());

        // Escape on a result: that channel stays under the cursor.
        QTest::keyClick(view.get(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(field->hasActiveFocus());
        type("canal 7");
        QCOMPARE(state()->filteredCount(), 1);
        key(Qt::Key_Down);
        QVERIFY(item("channelGrid")->hasActiveFocus());
        key(Qt::Key_Escape);
        QVERIFY(!state()->isSearching());
        QCOMPARE(state()->focusedIndex(), 7);
        QTRY_VERIFY(cursorDrawn(7));
    }

    // Scrolled far down, a filter that leaves few cards brings them into view.
    void filterKeepsTheGridWithinItsExtent()
    {
        QQuickItem *grid = item("channelGrid");
        state()->selectCategory("3");
        QTRY_COMPARE(state()->filteredCount(), 200);
        QTRY_VERIFY(grid->property("contentHeight").toReal() > 5000);
        grid->setProperty("contentY", grid->property("contentHeight").toReal() - grid->height());
        state()->setSearchText("Canal 1");
        QCOMPARE(state()->filteredCount(), 111);
        state()->setSearchText("Canal 199");
        QCOMPARE(state()->filteredCount(), 1);
        QTRY_COMPARE(grid->property("contentY").toReal(),
                     grid->property("originY").toReal() - grid->property("topMargin").toReal());
        QVERIFY(grid->property("contentHeight").toReal() < grid->height());
    }

    void backRequests()
    {
        QSignalSpy messages(&scope->navigator(), &Navigator::messageRequested);
        key(Qt::Key_Back);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QString("Presiona ATRÁS de nuevo para salir"));
        QSignalSpy quit(&scope->navigator(), &Navigator::quitRequested);
        key(Qt::Key_Right); // the grid
        key(Qt::Key_Backspace);
        QCOMPARE(quit.size(), 1);
        QTest::mouseClick(view.get(), Qt::BackButton, {}, QPoint(500, 300));
        QCOMPARE(quit.size(), 2);
    }

    void enterOnACardOpensThePlayer()
    {
        QSignalSpy push(&scope->navigator(), &Navigator::pushRequested);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        QCOMPARE(push.size(), 1);
        QCOMPARE(push[0][3].toString(), QString("player_1_1"));
        QCOMPARE(focused(), item("focusSink"));
    }

    void tileLooks()
    {
        key(Qt::Key_Down); // tile 1 focused, tile 0 selected
        auto frameOf = [](QQuickItem *t) { return find(t, "tileFrame"); };
        auto labelOf = [](QQuickItem *t) { return find(t, "tileLabel"); };
        QQuickItem *selected = frameOf(tile(0));
        QCOMPARE(selected->property("color").value<QColor>(), QColor("#1E1E1E"));
        QCOMPARE(selected->property("border").value<QObject *>()->property("color").value<QColor>().alpha(), 0);
        QCOMPARE(labelOf(tile(0))->property("color").value<QColor>(), QColor("white"));
        QCOMPARE(labelOf(tile(0))->property("font").value<QFont>().weight(), QFont::DemiBold);

        QQuickItem *focusedFrame = frameOf(tile(1));
        QCOMPARE(focusedFrame->property("color").value<QColor>().alpha(), 0);
        QCOMPARE(focusedFrame->property("border").value<QObject *>()->property("color").value<QColor>(), QColor("white"));
        QCOMPARE(labelOf(tile(1))->property("color").value<QColor>(), QColor("white"));
        QCOMPARE(labelOf(tile(1))->property("font").value<QFont>().weight(), QFont::Normal);

        QCOMPARE(labelOf(tile(2))->property("color").value<QColor>(), QColor("#B0B0B0"));
    }

    // The cursor and the focus rings show while keys drive the screen and
    // go when the pointer moves; a TV device always shows them.
    void focusDrawnInKeyboardMode_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void focusDrawnInKeyboardMode()
    {
        QFETCH(bool, tv);
        makeScope(tv);
        openView();
        QTRY_COMPARE(state()->filteredCount(), 10);
        QTRY_VERIFY(tile(0) && tile(0)->hasActiveFocus());

        key(Qt::Key_Right);
        QVERIFY(item("channelGrid")->hasActiveFocus());
        QTRY_VERIFY(cursorDrawn(0));
        QVERIFY(!cursorDrawn(1));
        moveMouse(QPoint(610, 310));
        QCOMPARE(cursorDrawn(0), tv);
        key(Qt::Key_Right);
        QVERIFY(cursorDrawn(1));
        QVERIFY(!cursorDrawn(0));
        // A click is pointer use too (on the divider: nothing else happens).
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(250, 300));
        QCOMPARE(cursorDrawn(1), tv);

        key(Qt::Key_Up);
        QCOMPARE(focused(), item("refreshButton"));
        QVERIFY(ringDrawn("refreshButton"));
        moveMouse(QPoint(600, 300));
        QCOMPARE(ringDrawn("refreshButton"), tv);
        key(Qt::Key_Right);
        QVERIFY(ringDrawn("searchButton"));
        QVERIFY(!ringDrawn("refreshButton"));
    }

    // On a TV device a remote's channel keys page the grid in the real view
    // (the rules themselves: tst_channel_grid).
    void channelKeysPageTheGridOnTv()
    {
        makeScope(true);
        openView();
        QTRY_VERIFY(tile(0) && tile(0)->hasActiveFocus());
        state()->selectCategory("3");
        QTRY_COMPARE(state()->filteredCount(), 200);
        key(Qt::Key_Right);
        QVERIFY(item("channelGrid")->hasActiveFocus());
        const int rows = item("channelPanel")->property("rowsPerPage").toInt();
        key(Qt::Key_PageDown);
        QCOMPARE(state()->focusedIndex(), 4 * rows);
        QTRY_VERIFY(cursorDrawn(4 * rows));
        key(Qt::Key_PageUp);
        QCOMPARE(state()->focusedIndex(), 0);
    }

    // The cursor's card is kept in view, however far down the grid it goes.
    void focusedCardStaysInView()
    {
        QQuickItem *grid = item("channelGrid");
        state()->selectCategory("3");
        QTRY_COMPARE(state()->filteredCount(), 200);
        key(Qt::Key_Right);
        QVERIFY(grid->hasActiveFocus());
        const auto settledOn = [&](int index) {
            QTRY_VERIFY(!scrolling());
            QCOMPARE(state()->focusedIndex(), index);
            QVERIFY2(cardInView(index), qPrintable(QString::number(index)));
            QVERIFY(cursorDrawn(index));
        };
        // Down row by row: the estimate from the window size would drift off.
        for (int i = 0; i < 30; ++i)
            key(Qt::Key_Down);
        settledOn(120);
        key(Qt::Key_End);
        settledOn(199);
        const int rows = item("channelPanel")->property("rowsPerPage").toInt();
        QCOMPARE(rows, 2); // 544 px of 183 px rows
        key(Qt::Key_PageUp);
        settledOn(199 - 4 * rows);
        key(Qt::Key_Home);
        settledOn(0);
        key(Qt::Key_PageDown);
        settledOn(4 * rows);

        // Scrolled away with the pointer, the cursor comes back into view
        // with the next key press, whatever the key.
        moveMouse(QPoint(620, 300));
        grid->setProperty("contentY", grid->property("contentHeight").toReal() - grid->height());
        QVERIFY(!cardInView(4 * rows));
        key(Qt::Key_Shift);
        settledOn(4 * rows);
    }

    // A restart opens on the category browsed last, its entry focused.
    void opensOnTheLastCategory()
    {
        prefs->setString(keys::kLastCategoryId, QStringLiteral("3"));
        makeScope(false);
        openView();
        QTRY_COMPARE(state()->filteredCount(), 200);
        QCOMPARE(state()->selectedCategoryIdText(), QString("3"));
        QTRY_VERIFY(tile(2) && tile(2)->hasActiveFocus());
        key(Qt::Key_Right);
        QVERIFY(item("channelGrid")->hasActiveFocus());
        key(Qt::Key_Left);
        QCOMPARE(focused(), tile(2));
    }

    // Back from the player: the grid has the focus and its cursor on the
    // channel the player was showing, in view.
    void returnFromThePlayerFocusesThePlayingChannel()
    {
        state()->selectCategory("3");
        QTRY_COMPARE(state()->filteredCount(), 200);
        key(Qt::Key_Right);
        QSignalSpy push(&scope->navigator(), &Navigator::pushRequested);
        key(Qt::Key_Return);
        QCOMPARE(push.size(), 1);
        QCOMPARE(focused(), item("focusSink"));
        // The player zapped to channel 150 before it closed.
        scope->navigator().pop(QVariantMap{{"streamId", "3_150"}, {"index", 150}});
        scope->navigator().notifyPopped(push[0][2].toInt());
        QTRY_VERIFY(item("channelGrid")->hasActiveFocus());
        QCOMPARE(state()->focusedIndex(), 150);
        QTRY_VERIFY(!scrolling());
        QVERIFY(cardInView(150));
        QVERIFY(cursorDrawn(150));
    }

    // G opens the guide over the screen; when it closes the focus is back
    // where it was: on the card, or on the category tile.
    void closingTheGuideGivesTheFocusBack_data()
    {
        QTest::addColumn<bool>("fromGrid");
        QTest::newRow("a card") << true;
        QTest::newRow("a category") << false;
    }
    void closingTheGuideGivesTheFocusBack()
    {
        QFETCH(bool, fromGrid);
        if (fromGrid) {
            key(Qt::Key_Right);
            key(Qt::Key_Right);
            QCOMPARE(state()->focusedIndex(), 1);
        } else {
            key(Qt::Key_Down);
            QCOMPARE(focused(), tile(1));
        }
        QQuickItem *before = focused();
        QSignalSpy push(&scope->navigator(), &Navigator::pushRequested);
        key(Qt::Key_G);
        QCOMPARE(push.size(), 1);
        QCOMPARE(push[0][0].toString(), QString("GuideScreen"));
        QCOMPARE(focused(), item("focusSink"));
        scope->navigator().pop(QVariant());
        scope->navigator().notifyPopped(push[0][2].toInt());
        QTRY_COMPARE(focused(), before);
        if (fromGrid) {
            QCOMPARE(state()->focusedIndex(), 1);
            QVERIFY(cursorDrawn(1));
        }
    }

    // The programme guide of the grid: the cards in view are asked about
    // once the grid rests; the focused card shows its title on now and the
    // elapsed part, a card without a guide shows nothing more.
    void guideOfTheCardsInView()
    {
        key(Qt::Key_Right);
        QVERIFY(item("channelGrid")->hasActiveFocus());
        test::FakeGuideRepository &guides = scope->guides;
        QTRY_COMPARE_WITH_TIMEOUT(guides.openCount(), 2, 3000);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        while (guides.openCount() > 0) {
            const QString id = guides.openIds().first();
            if (id == "1_1")
                guides.answer(id, GuideListings{});
            else
                guides.answer(id, GuideListings{test::programme("Programa " + id, now - 600000, now + 600000)});
        }
        QStringList inView;
        for (int i = 0; i < 10; ++i)
            inView << QStringLiteral("1_%1").arg(i);
        QStringList asked = guides.requestedIds();
        asked.sort();
        QCOMPARE(asked, inView);

        const auto cardGuide = [&](int index, const char *name) { return find(card(index), QString::fromLatin1(name)); };
        QTRY_VERIFY(cardGuide(0, "cardGuide")->isVisible());
        QCOMPARE(cardGuide(0, "cardNowTitle")->property("text").toString(), QString("Programa 1_0"));
        QCOMPARE(cardGuide(0, "cardGuide")->property("width").toReal() > 0, true);
        QCOMPARE(find(card(0), "channelName")->property("maximumLineCount").toInt(), 1);
        QVERIFY(!cardGuide(2, "cardGuide")->isVisible());
        key(Qt::Key_Right);
        QTRY_VERIFY(cursorDrawn(1));
        QVERIFY(!cardGuide(1, "cardGuide")->isVisible());
        QVERIFY(!cardGuide(0, "cardGuide")->isVisible());
        // Nothing more was asked: everything in view is known.
        QTest::qWait(400);
        QCOMPARE(guides.requests.size(), 10);
    }

    // Portal texts are shown as they are: markup in a name is neither
    // rendered nor followed (an image in it would be fetched from wherever
    // it points).
    void portalTextsShownAsTheyAre_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("property");
        QTest::newRow("channel card") << "ChannelCardContent.qml" << "name";
        QTest::newRow("category tile") << "CategoryTile.qml" << "categoryName";
    }

    void portalTextsShownAsTheyAre()
    {
        QFETCH(QString, component);
        QFETCH(QString, property);
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost));
        int fetches = 0;
        connect(&elsewhere, &QTcpServer::newConnection, this, [&] { ++fetches; });
        const QString name = QStringLiteral("<b>Canal</b><img src=\"http://127.0.0.1:%1/pixel.png\">")
                                 .arg(elsewhere.serverPort());
        QQmlComponent c(view->engine(), QUrl("qrc:/Orvo/features/live/presentation/screens/" + component));
        std::unique_ptr<QObject> obj(
            c.createWithInitialProperties({{"width", 200}, {"height", 200}, {property, name}}));
        QVERIFY2(obj, qPrintable(c.errorString()));
        auto *item = qobject_cast<QQuickItem *>(obj.get());
        item->setParentItem(root());
        QQuickItem *text = nullptr;
        for (auto *child : item->findChildren<QQuickItem *>()) {
            if (child->property("text").toString() == name)
                text = child;
        }
        QVERIFY(text);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(300); // time enough for a fetch to connect
        QCOMPARE(fetches, 0);
        // The tags take room of their own when shown as text.
        QVERIFY(text->property("contentWidth").toReal() > QFontMetricsF(text->property("font").value<QFont>())
                                                              .horizontalAdvance(QStringLiteral("<b>Canal</b>")));
    }

    void cardContent_data()
    {
        QTest::addColumn<double>("side");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<double>("box");
        QTest::newRow("200 px card, no logo") << 200.0 << "" << 72.0;
        QTest::newRow("small card") << 61.0 << "" << 39.75;
        QTest::newRow("logo that fails") << 200.0 << "file:///nonexistent/logo.png" << 72.0;
    }

    void cardContent()
    {
        QFETCH(double, side);
        QFETCH(QString, icon);
        QFETCH(double, box);
        QQmlComponent component(view->engine(), QUrl("qrc:/Orvo/features/live/presentation/screens/ChannelCardContent.qml"));
        std::unique_ptr<QObject> obj(component.createWithInitialProperties(
            {{"width", side}, {"height", side}, {"streamIcon", icon},
             {"name", "Un nombre de canal muy largo que ocupa mucho más de dos líneas en una tarjeta estrecha"}}));
        QVERIFY2(obj, qPrintable(component.errorString()));
        auto *card = qobject_cast<QQuickItem *>(obj.get());
        card->setParentItem(root());
        QQuickItem *logoBox = card->findChild<QQuickItem *>("logoBox");
        QCOMPARE(logoBox->width(), box);
        QCOMPARE(logoBox->height(), box);
        QTRY_VERIFY(card->findChild<QQuickItem *>("placeholderIcon")->isVisible());
        QVERIFY(!card->findChild<QQuickItem *>("logoImage")->isVisible());
        QQuickItem *name = card->findChild<QQuickItem *>("channelName");
        if (side >= 200) {
            QCOMPARE(name->property("lineCount").toInt(), 2);
            QVERIFY(name->property("truncated").toBool());
        }
    }
};

QTEST_MAIN(TestHomeFocus)
#include "tst_home_focus.moc"
