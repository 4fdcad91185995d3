// The home screen's own lists and look-ups in a real (offscreen) window,
// driven by keys: F and the card's star, "Favoritos" first and in the order
// added (also after a restart), Shift with an arrow moving a favourite, a
// favourite the portal no longer lists, "Recientes" and its removals, the
// search in every category with the category on each card, and channel
// numbers typed on the screen (the two-second entry on the manual clock).
#include "core/platform/navigator.h"
#include "core/platform/preferences_store.h"
#include "core/providers/platform_providers.h"
#include "features/live/presentation/screens/home_screen_state.h"
#include "portal/catalogue/live_repository.h"
#include "portal/portal_providers.h"
#include "portal/session/favourites.h"
#include "portal/session/recent_channels.h"
#include "shared/channel_number_entry.h"
#include "support/quick_items.h"
#include "support/test_scope.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// Drives the live home screen, loaded from its QML resource into an offscreen QQuickView, with
// real key and mouse events, and checks the result on screen and in the session stores. A fake
// repository answers with 30 numbered channels in three categories. It also counts fetches of
// every channel, so tests can check that the all-channel list is loaded only when needed. Each
// test function gets a fresh TestScope and view from init and loses them in cleanup; restart swaps
// in a new scope over the same preferences folder to check what persists. Helpers read the grid
// either through HomeScreenState (filteredStreams, focusedIndex) or through the built delegates
// (cell, shows), which exist only for cards the grid has instantiated.
extern void qml_register_types_Orvo();

using namespace orvo;

namespace {

// Three categories of ten channels "c_i" numbered c*100+i, answered on the
// next turn; without a category, every channel (the search in every
// category, numbers, favourites that are gone).
class NumberedLiveRepository final : public LiveRepository
{
public:
    // Counts calls that asked for every channel (an empty category id); init zeroes it but restart
    // does not, so within one test the count carries across a restart.
    int everyChannelCalls = 0;

    // Categories get ids "1" to "3" and names "Categoría 1" to "Categoría 3"; the first becomes
    // tile 0 when there is no Favoritos or Recientes entry.
    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        LiveCategoryList list;
        for (int c = 1; c <= 3; ++c)
            list.append({QString::number(c), QStringLiteral("Categoría %1").arg(c)});
        // Answering on a zero-delay timer delivers the result on a later event-loop turn, as a
        // real fetch would; Qt skips the call if the context object is destroyed first.
        QTimer::singleShot(0, context, [done, list] { done({list, {}}); });
    }
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override
    {
        LiveStreamList list;
        // An empty id is the request for every channel: it is counted here and lets all three
        // categories through the filter below.
        if (categoryId.isEmpty())
            ++everyChannelCalls;
        for (int c = 1; c <= 3; ++c) {
            if (!categoryId.isEmpty() && categoryId != QString::number(c))
                continue;
            for (int i = 0; i < 10; ++i) {
                LiveStream s;
                s.streamId = QStringLiteral("%1_%2").arg(c).arg(i);
                s.name = QStringLiteral("Cat%1 Canal %2").arg(c).arg(i);
                s.categoryId = QString::number(c);
                // Numbers are unique, 100–109, 200–209 and 300–309, so typing 1 0 3 finds 1_3 and
                // 999 finds nothing.
                s.num = c * 100 + i;
                list.append(s);
            }
        }
        QTimer::singleShot(0, context, [done, list] { done({list, {}}); });
    }
};

// Builds a stream with only an id and a name, for favourites and recents put straight into the
// stores; an id the repository does not return, such as "borrado", stands for a channel the portal
// no longer lists.
LiveStream kept(const QString &id, const QString &name)
{
    LiveStream s;
    s.streamId = id;
    s.name = name;
    return s;
}

} // namespace

class TestHomeYourChannels : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TestScope> scope;
    // Scopes of earlier runs: their temporary HOME holds the file.
    std::vector<std::unique_ptr<test::TestScope>> earlierRuns;
    // One repository for the whole run; each new scope registers it again as its
    // liveRepositoryProvider.
    NumberedLiveRepository live;
    std::unique_ptr<QQuickView> view;

    QQuickItem *root() const { return view->rootObject(); }
    static QQuickItem *find(QQuickItem *from, const QString &name) { return test::findItem(from, name); }
    QQuickItem *item(const char *name) const { return find(root(), QString::fromLatin1(name)); }
    // Popups (the card's menu) show in the window's overlay.
    QQuickItem *popupItem(const char *name) const { return find(view->contentItem(), QString::fromLatin1(name)); }
    QQuickItem *tile(int i) const { return find(root(), QStringLiteral("categoryTile_%1").arg(i)); }
    // Returns an empty string when the tile is not built, so a missing tile fails the comparison
    // instead of dereferencing null.
    QString tileName(int i) const { return tile(i) ? tile(i)->property("categoryName").toString() : QString(); }
    HomeScreenState *state() const { return root()->findChild<HomeScreenState *>("homeState"); }
    QQuickItem *focused() const { return view->activeFocusItem(); }
    // Keys go to the view, so they reach whichever item has the active focus.
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view.get(), Qt::Key(k), m); }
    // Sends each character as its own key click, so every digit or letter passes through the
    // screen's key handling.
    void type(const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(view.get(), *c);
    }
    // Read from the current scope, so after restart these are the stores rebuilt from the reopened
    // preferences.
    Favourites &favourites() { return scope->read(favouritesProvider); }
    RecentChannels &recent() { return scope->read(recentChannelsProvider); }

    // The grid's cell at `index` (while it is built).
    QQuickItem *cell(int index) const
    {
        // Delegates live under the grid's contentItem; a card that is not instantiated has no
        // delegate, hence the nullptr result and the QTRY waits around callers.
        QQuickItem *content = item("channelGrid")->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *c : content->childItems()) {
            // Only visible delegates whose index property matches count, so a hidden delegate
            // carrying the same index is skipped.
            if (c->isVisible() && c->property("index").toInt() == index)
                return c;
        }
        return nullptr;
    }
    // False when either the card or the named part is missing, so a missing star counts as not
    // shown.
    bool shows(int index, const char *part) const
    {
        QQuickItem *c = cell(index);
        QQuickItem *p = c ? find(c, QString::fromLatin1(part)) : nullptr;
        return p && p->isVisible();
    }
    // Reads the state's filtered list rather than delegates, so it covers every card in display
    // order, whether built or not.
    QStringList gridIds() const
    {
        QStringList out;
        for (const LiveStream &s : state()->filteredStreams())
            out << s.streamId;
        return out;
    }

    void openView()
    {
        view = std::make_unique<QQuickView>();
        scope->install(*view->engine());
        view->engine()->addImportPath("qrc:/");
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(1000, 600);
        view->setSource(QUrl("qrc:/Orvo/features/live/presentation/screens/HomeScreen.qml"));
        QVERIFY2(view->status() == QQuickView::Ready,
                 qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
        view->show();
        view->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // Waits for the asynchronous first load and for the initial focus on a category tile,
        // which the key-driven tests start from.
        QTRY_VERIFY(state()->filteredCount() > 0);
        QTRY_VERIFY(focused() && focused()->objectName().startsWith("categoryTile_"));
    }
    // A new run of the application over the same preferences file.
    void restart()
    {
        // The old view goes first, so no QML still uses the old scope while its preferences are
        // flushed and it is moved aside.
        view.reset();
        // Writes the preferences to disk so the reopened store sees the favourites, their order
        // and the search setting.
        QVERIFY(scope->prefs->flush());
        const QString folder = scope->prefs->folder();
        auto next = std::make_unique<test::TestScope>(test::kTestServer);
        // The new scope's own store is replaced by one opened on the earlier folder, and the
        // shared preferences provider is pointed at it.
        next->prefs.reset();
        next->prefs = PreferencesStore::open(folder);
        next->use(sharedPreferencesProvider, *next->prefs);
        // Moved into earlierRuns rather than destroyed, so the folder the new store just opened
        // stays on disk until cleanup.
        earlierRuns.push_back(std::move(scope));
        scope = std::move(next);
        // A new scope starts without the fake repository, so it is registered again before the
        // view loads.
        scope->use<LiveRepository>(liveRepositoryProvider, live);
        openView();
    }
    // Selects entry `i` as its tile does and puts the focus on the grid.
    void selectEntry(int i)
    {
        QTRY_VERIFY(tile(i));
        // Calls selectCategory with the tile's categoryId as a tile press would, then moves the
        // focus to the grid through the panel's focusGrid instead of key navigation.
        QMetaObject::invokeMethod(state(), "selectCategory", Q_ARG(QString, tile(i)->property("categoryId").toString()));
        QTRY_VERIFY(state()->filteredCount() > 0);
        QVariant focused;
        QMetaObject::invokeMethod(item("channelPanel"), "focusGrid", Q_RETURN_ARG(QVariant, focused));
        QVERIFY(item("channelGrid")->hasActiveFocus());
    }

private slots:
    void initTestCase()
    {
        // The style has to be chosen before any QML is loaded.
        QQuickStyle::setStyle("Material");
        qml_register_types_Orvo();
    }

    void init()
    {
        // The single test object and its repository outlive each test function, so the counter is
        // reset here.
        live.everyChannelCalls = 0;
        scope = std::make_unique<test::TestScope>(test::kTestServer);
        scope->use<LiveRepository>(liveRepositoryProvider, live);
        openView();
    }

    void cleanup()
    {
        // View before scope, since the view's QML uses objects the scope installed into its
        // engine.
        view.reset();
        scope.reset();
        earlierRuns.clear();
    }

    // Right from the first tile enters the grid at card 0 and a second Right reaches card 1 (1_1);
    // the first favourite inserts Favoritos before Categoría 1, and removing the last one takes it
    // away again.
    void fTogglesTheFavouriteAndItsStar()
    {
        QCOMPARE(tileName(0), QString("Categoría 1"));
        key(Qt::Key_Right); // the grid, card 0
        key(Qt::Key_Right);
        QVERIFY(!shows(1, "favouriteStar"));
        key(Qt::Key_F);
        QTRY_VERIFY(shows(1, "favouriteStar"));
        QVERIFY(!shows(0, "favouriteStar"));
        QVERIFY(favourites().contains("1_1"));
        // "Favoritos" comes first; the grid keeps its focus and cursor.
        QTRY_COMPARE(tileName(0), QString("Favoritos"));
        QCOMPARE(tileName(1), QString("Categoría 1"));
        QVERIFY(item("channelGrid")->hasActiveFocus());
        key(Qt::Key_F);
        QTRY_VERIFY(!shows(1, "favouriteStar"));
        QTRY_COMPARE(tileName(0), QString("Categoría 1"));
        QCOMPARE(favourites().count(), 0);
    }

    void favouritesFirstInTheirOrderAfterARestart()
    {
        // Three Rights reach card 2 (1_2) and two Lefts card 0 (1_0), so the saved order is 1_2
        // then 1_0, which Favoritos must keep after the restart instead of the category order.
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        key(Qt::Key_F); // 1_2
        key(Qt::Key_Left);
        key(Qt::Key_Left);
        key(Qt::Key_F); // 1_0
        restart();
        QCOMPARE(tileName(0), QString("Favoritos"));
        selectEntry(0);
        QTRY_COMPARE(gridIds(), (QStringList{"1_2", "1_0"}));
        QTRY_VERIFY(shows(0, "favouriteStar"));
        // Enter plays it, zapping through the favourites.
        QSignalSpy push(&scope->navigator(), &Navigator::pushRequested);
        key(Qt::Key_Return);
        QCOMPARE(push.size(), 1);
        // Argument 3 of pushRequested is the route and argument 1 a map whose "args" hold
        // PlaybackArgs; two channels means the player gets the whole favourites list.
        QCOMPARE(push[0][3].toString(), QString("player_1_2"));
        const PlaybackArgs args = push[0][1].toMap().value("args").value<PlaybackArgs>();
        QCOMPARE(args.channels.size(), 2);
    }

    void shiftWithAnArrowMovesAFavourite_data()
    {
        // Each row starts on card `from` with favourites a, b, c and presses Shift with `arrow`;
        // for "right" from 1, b swaps with c to give a, c, b and the cursor follows to 2, while
        // moves past either end change nothing.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("arrow");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<int>("cursor");
        QTest::newRow("down") << 0 << int(Qt::Key_Down) << QStringList{"b", "a", "c"} << 1;
        QTest::newRow("right") << 1 << int(Qt::Key_Right) << QStringList{"a", "c", "b"} << 2;
        QTest::newRow("up") << 2 << int(Qt::Key_Up) << QStringList{"a", "c", "b"} << 1;
        QTest::newRow("left at the start") << 0 << int(Qt::Key_Left) << QStringList{"a", "b", "c"} << 0;
        QTest::newRow("down at the end") << 2 << int(Qt::Key_Down) << QStringList{"a", "b", "c"} << 2;
    }
    void shiftWithAnArrowMovesAFavourite()
    {
        QFETCH(int, from);
        QFETCH(int, arrow);
        QFETCH(QStringList, order);
        QFETCH(int, cursor);
        // Added straight to the store; the Favoritos tile appears because the screen follows the
        // store.
        for (const char *id : {"a", "b", "c"})
            favourites().add(kept(id, QStringLiteral("Guardado %1").arg(id)));
        QTRY_COMPARE(tileName(0), QString("Favoritos"));
        selectEntry(0);
        QTRY_COMPARE(gridIds(), (QStringList{"a", "b", "c"}));
        for (int i = 0; i < from; ++i)
            key(Qt::Key_Right);
        key(arrow, Qt::ShiftModifier);
        QTRY_COMPARE(gridIds(), order);
        QStringList kept;
        for (const LiveStream &s : favourites().channels())
            kept << s.streamId;
        // The stored order must match the grid, not just what is displayed.
        QCOMPARE(kept, order);
        QCOMPARE(state()->focusedIndex(), cursor);
        QVERIFY(item("channelGrid")->hasActiveFocus());
    }

    void aFavouriteThePortalNoLongerListsStays()
    {
        // 1_3 exists in the repository and "borrado" does not, so "borrado" can only be found gone
        // after all 30 channels are fetched.
        favourites().add(kept("1_3", "Cat1 Canal 3"));
        favourites().add(kept("borrado", "Canal que ya no está"));
        QTRY_COMPARE(tileName(0), QString("Favoritos"));
        selectEntry(0);
        QTRY_COMPARE(gridIds(), (QStringList{"1_3", "borrado"}));
        // Marked once every channel of the portal is known (one fetch).
        QTRY_VERIFY(shows(1, "unavailable"));
        QVERIFY(!shows(0, "unavailable"));
        // Exactly one every-channel fetch, even with two favourites to check.
        QCOMPARE(live.everyChannelCalls, 1);
        QCOMPARE(cell(1)->property("isGone").toBool(), true);

        // Enter on it opens nothing and says why.
        QSignalSpy push(&scope->navigator(), &Navigator::pushRequested);
        QSignalSpy message(&scope->navigator(), &Navigator::messageRequested);
        key(Qt::Key_Right);
        key(Qt::Key_Return);
        QCOMPARE(push.size(), 0);
        QVERIFY(!message.isEmpty());
        QCOMPARE(message.last()[0].toString(), QString("Este canal ya no está disponible"));
        // The available one plays with a list that leaves the gone one out.
        key(Qt::Key_Left);
        key(Qt::Key_Return);
        QCOMPARE(push.size(), 1);
        // The gone favourite is left out of the list handed to the player, so it holds one
        // channel.
        QCOMPARE(push[0][1].toMap().value("args").value<PlaybackArgs>().channels.size(), 1);
        view->requestActivate();
        // F removes the gone favourite.
        QMetaObject::invokeMethod(state(), "toggleFavourite", Q_ARG(int, 1));
        QTRY_COMPARE(gridIds(), (QStringList{"1_3"}));
        QVERIFY(!favourites().contains("borrado"));
    }

    void recentChannelsAfterFavouritesAndTheirRemoval()
    {
        // 1_1 is recorded before 2_4, and the newest is listed first; with no favourites yet,
        // Recientes is tile 0.
        recent().record(kept("1_1", "Cat1 Canal 1"));
        recent().record(kept("2_4", "Cat2 Canal 4"));
        QTRY_COMPARE(tileName(0), QString("Recientes"));
        favourites().add(kept("3_3", "Cat3 Canal 3"));
        QTRY_COMPARE(tileName(0), QString("Favoritos"));
        QCOMPARE(tileName(1), QString("Recientes"));
        selectEntry(1);
        QTRY_COMPARE(gridIds(), (QStringList{"2_4", "1_1"})); // newest first
        QVERIFY(state()->showingRecent());
        // Delete removes the focused card, index 0, which is 2_4.
        key(Qt::Key_Delete);
        QTRY_COMPARE(gridIds(), (QStringList{"1_1"}));
        // The menu's "Borrar recientes": the entry goes with its last channel.
        QMetaObject::invokeMethod(item("channelPanel"), "openMenu", Q_ARG(QVariant, 0));
        QQuickItem *clearItem = nullptr;
        QTRY_VERIFY((clearItem = popupItem("menuClearRecent")) && clearItem->isVisible());
        // Triggers the menu item directly; emptying the store removes the Recientes tile, so
        // Categoría 1 moves up to index 1.
        QMetaObject::invokeMethod(clearItem, "triggered");
        QTRY_COMPARE(recent().count(), 0);
        QTRY_COMPARE(tileName(1), QString("Categoría 1"));
    }

    void contextMenuKeyTogglesTheFavourite()
    {
        key(Qt::Key_Right);
        // Right puts the focus on card 0 (1_0), and the menu key opens that card's menu.
        key(Qt::Key_Menu);
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = popupItem("menuFavourite")) && entry->isVisible());
        QCOMPARE(entry->property("text").toString(), QString("Añadir a favoritos"));
        // Return picks the focused menu entry; afterwards the focus must be back on the grid.
        key(Qt::Key_Return);
        QTRY_VERIFY(favourites().contains("1_0"));
        QTRY_VERIFY(item("channelGrid")->hasActiveFocus());
        key(Qt::Key_Menu);
        QTRY_VERIFY((entry = popupItem("menuFavourite")) && entry->isVisible());
        QCOMPARE(entry->property("text").toString(), QString("Quitar de favoritos"));
        // Escape closes the menu without acting, so the favourite stays.
        key(Qt::Key_Escape);
        QVERIFY(favourites().contains("1_0"));
    }

    void rightClickOpensTheMenu()
    {
        QTRY_VERIFY(cell(2));
        QQuickItem *c = cell(2);
        const QPoint centre = c->mapToScene(QPointF(c->width() / 2, c->width() / 2)).toPoint();
        QTest::mouseClick(view.get(), Qt::RightButton, {}, centre);
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = popupItem("menuFavourite")) && entry->isVisible());
        QVERIFY(!popupItem("menuClearRecent")->isVisible()); // only in "Recientes"
        const QPoint onEntry = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint();
        // A left click on the entry adds 1_2, and the star appears on card 2.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, onEntry);
        QTRY_VERIFY(favourites().contains("1_2"));
        QTRY_VERIFY(shows(2, "favouriteStar"));
    }

    void searchInEveryCategory()
    {
        QMetaObject::invokeMethod(state(), "openSearch");
        QTRY_VERIFY(item("searchField")->hasActiveFocus());
        // Search everywhere is off, so only the selected category 1 is searched: only "Cat1 Canal
        // 4" matches and no every-channel fetch happens.
        type("canal 4");
        QTRY_COMPARE(gridIds(), (QStringList{"1_4"})); // the category's filter
        QVERIFY(!shows(0, "cardCategory"));
        QCOMPARE(live.everyChannelCalls, 0);
        // The toggle, with the keyboard: Tab from the field, then Space.
        key(Qt::Key_Tab);
        QCOMPARE(focused(), item("searchEverywhereToggle"));
        // Turning the toggle on fetches every channel once and matches in all three categories;
        // the cards then show their category name, e.g. Categoría 2 for 2_4.
        key(Qt::Key_Space);
        QVERIFY(state()->searchEverywhere());
        QTRY_COMPARE(gridIds(), (QStringList{"1_4", "2_4", "3_4"}));
        QCOMPARE(live.everyChannelCalls, 1);
        QTRY_VERIFY(shows(1, "cardCategory"));
        QCOMPARE(find(cell(1), "cardCategory")->property("text").toString(), QString("Categoría 2"));
        // Accents, case and word order do not matter.
        QMetaObject::invokeMethod(state(), "setSearchText", Q_ARG(QString, "4 CÁT3"));
        // Only "Cat3 Canal 4" contains both "4" and "cat3" once accents and case are folded.
        QTRY_COMPARE(gridIds(), (QStringList{"3_4"}));
        // The player gets the results.
        QSignalSpy push(&scope->navigator(), &Navigator::pushRequested);
        // tapCard plays card 0, and the player list is the single search result.
        QMetaObject::invokeMethod(state(), "tapCard", Q_ARG(int, 0));
        QCOMPARE(push[0][1].toMap().value("args").value<PlaybackArgs>().channels.size(), 1);
        // Remembered: a restart opens the search with it on, and opening
        // it fetches every channel before the first keystroke, once.
        restart();
        QVERIFY(state()->searchEverywhere());
        QMetaObject::invokeMethod(state(), "openSearch");
        // The count reaches 2 because the repository and its counter outlive the restart.
        QTRY_COMPARE(live.everyChannelCalls, 2);
        QMetaObject::invokeMethod(state(), "closeSearch");
        QMetaObject::invokeMethod(state(), "openSearch");
        type("cat3 4");
        QTRY_COMPARE(gridIds(), (QStringList{"3_4"}));
        // Closing and reopening the search, then typing, reuses the channels already fetched.
        QCOMPARE(live.everyChannelCalls, 2);
    }

    void channelNumbers_data()
    {
        // Each row types keys on the grid and expects the box text right after them (spaced digits
        // with a trailing "_"), the wait on the manual clock, and the route opened or the message
        // shown.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<QString>("opened"); // route, or empty
        QTest::addColumn<QString>("message");
        const int bs = Qt::Key_Backspace;
        QTest::newRow("timeout") << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_3} << "1 0 3 _" << 2000
                                 << "player_1_3" << "";
        QTest::newRow("enter") << QList<int>{Qt::Key_2, Qt::Key_0, Qt::Key_5, Qt::Key_Return} << "" << 0
                               << "player_2_5" << "";
        // 1 0 9, Backspace, 1 gives 101, which is 1_1 by c*100+i.
        QTest::newRow("backspace") << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_9, bs, Qt::Key_1} << "1 0 1 _" << 2000
                                   << "player_1_1" << "";
        // Escape, or a Backspace that empties the entry, drops it, so nothing opens.
        QTest::newRow("escape") << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_Escape} << "" << 2000 << "" << "";
        QTest::newRow("backspace to nothing") << QList<int>{Qt::Key_4, bs} << "" << 2000 << "" << "";
        // 999 lies outside the numbers the repository gives, so nothing opens and a message names
        // it.
        QTest::newRow("unknown") << QList<int>{Qt::Key_9, Qt::Key_9, Qt::Key_9} << "9 9 9 _" << 2000 << ""
                                 << "No existe el canal 999";
    }
    void channelNumbers()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, box);
        QFETCH(int, waitMs);
        QFETCH(QString, opened);
        QFETCH(QString, message);
        QSignalSpy push(&scope->navigator(), &Navigator::pushRequested);
        QSignalSpy messages(&scope->navigator(), &Navigator::messageRequested);
        key(Qt::Key_Right); // the grid has the focus
        QQuickItem *grid = item("channelGrid");
        for (int k : keys)
            key(k);
        QCOMPARE(state()->numberEntryText(), box);
        QCOMPARE(item("channelNumberBox")->isVisible(), !box.isEmpty());
        if (waitMs > 0) {
            // The manual scheduler runs to one millisecond short of the wait and the entry must
            // still be open; only the last millisecond ends it.
            scope->scheduler.advance(waitMs - 1);
            QCOMPARE(state()->numberEntryText(), box); // not yet
            scope->scheduler.advance(1);
        }
        // However it ended, the entry is empty afterwards; for "enter", with no wait, that is
        // right after the keys.
        QCOMPARE(state()->numberEntryText(), QString());
        if (opened.isEmpty()) {
            if (!message.isEmpty())
                QTRY_VERIFY(!messages.isEmpty() && messages.last()[0].toString() == message);
            // A short real wait gives a late push the chance to arrive before checking that none
            // came.
            QTest::qWait(20);
            QCOMPARE(push.size(), 0);
            QTRY_COMPARE(focused(), grid); // the focus is back where it was
        } else {
            QTRY_COMPARE(push.size(), 1);
            QCOMPARE(push[0][3].toString(), opened);
        }
    }

    // Digits typed while the search field has the focus go into the search text and start no
    // channel-number entry.
    void digitsInTheSearchFieldStayText()
    {
        QMetaObject::invokeMethod(state(), "openSearch");
        QTRY_VERIFY(item("searchField")->hasActiveFocus());
        type("12");
        QCOMPARE(state()->searchText(), QString("12"));
        QCOMPARE(state()->numberEntryText(), QString());
    }
};

// QTEST_MAIN creates one test object, so its members, such as the repository, last across all test
// functions.
QTEST_MAIN(TestHomeYourChannels)
#include "tst_home_your_channels.moc"
