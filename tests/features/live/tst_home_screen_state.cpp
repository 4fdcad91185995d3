// Home screen rules without a window: loads and selection, the search
// filter, the grid's key table, the outer Left handler, refresh, opening the
// player, back timing and logout. The repositories are fakes whose answers
// the test releases one by one; time comes from the manual scheduler.
#include "core/platform/navigator.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "features/live/presentation/screens/home_screen_state.h"
#include "features/player/domain/playback_args.h"
#include "core/providers/platform_providers.h"
#include "portal/catalogue/live_repository.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "portal/session/session_keys.h"
#include "support/test_scope.h"

#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

using namespace orvo;

namespace {

class FakeLiveRepository final : public LiveRepository
{
public:
    struct CategoryCall {
        QPointer<QObject> context;
        std::function<void(LoadResult<LiveCategoryList>)> done;
    };
    struct StreamCall {
        QString categoryId;
        QPointer<QObject> context;
        std::function<void(LoadResult<LiveStreamList>)> done;
    };
    QList<CategoryCall> categoryCalls;
    QList<StreamCall> streamCalls;

    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        categoryCalls.append({context, std::move(done)});
    }
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override
    {
        streamCalls.append({categoryId, context, std::move(done)});
    }

    // Releases an answer; dropped like a real one when its screen is gone.
    void answerCategories(int call, LoadResult<LiveCategoryList> result)
    {
        CategoryCall &c = categoryCalls[call];
        if (c.context)
            c.done(std::move(result));
    }
    void answerStreams(int call, LoadResult<LiveStreamList> result)
    {
        StreamCall &c = streamCalls[call];
        if (c.context)
            c.done(std::move(result));
    }
};

class FakeAuthRepository final : public AuthRepository
{
public:
    int logouts = 0;
    QPointer<QObject> logoutContext;
    std::function<void()> logoutDone;
    void login(const QString &, const QString &, const QString &, const QString &, QObject *,
               std::function<void(const LoginResult &)> done) override
    {
        done(LoginResult{LoginResult::Kind::Refused, {}});
    }
    void logout(QObject *context, std::function<void()> done) override
    {
        ++logouts;
        logoutContext = context;
        logoutDone = std::move(done);
    }
    bool hasStoredCredentials() const override { return false; }
};

LiveCategoryList categories(int n)
{
    LiveCategoryList out;
    for (int i = 1; i <= n; ++i)
        out.append({QString::number(i), QStringLiteral("Categoría %1").arg(i)});
    return out;
}

LiveStreamList streams(const QStringList &names, const QString &prefix = "s")
{
    LiveStreamList out;
    for (int i = 0; i < names.size(); ++i)
        out.append({prefix + QString::number(i), names[i], std::nullopt});
    return out;
}

LiveStreamList numbered(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("Canal %1").arg(i);
    return streams(names);
}

QStringList namesOf(const LiveStreamList &list)
{
    QStringList out;
    for (const LiveStream &s : list)
        out << s.name;
    return out;
}

} // namespace

class TestHomeScreenState : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<test::TestScope> scope;
    ManualScheduler *clock = nullptr;
    std::unique_ptr<FakeLiveRepository> live;
    std::unique_ptr<FakeAuthRepository> auth;
    std::unique_ptr<HomeScreenState> state;

    // A fresh store unless `keepPreferences` (a restart of the application).
    void makeScope(bool tv = false, bool keepPreferences = false)
    {
        state.reset();
        scope.reset();
        if (keepPreferences && prefs) {
            const QString folder = prefs->folder();
            prefs.reset();
            prefs = PreferencesStore::open(folder);
        } else {
            prefs.reset();
            home.reset();
            home = std::make_unique<test::TempHome>();
            prefs = PreferencesStore::open(home->path() + QStringLiteral("/prefs"));
        }
        scope = std::make_unique<test::TestScope>();
        scope->use(sharedPreferencesProvider, *prefs);
        clock = &scope->scheduler;
        live = std::make_unique<FakeLiveRepository>();
        auth = std::make_unique<FakeAuthRepository>();
        scope->use<LiveRepository>(liveRepositoryProvider, *live);
        scope->use<AuthRepository>(authRepositoryProvider, *auth);
        scope->setTelevisionDevice(tv);
        state = std::make_unique<HomeScreenState>();
        scope->install(*state);
    }

    Navigator &nav() { return scope->navigator(); }

    // Categories 1..n shown, the first selected and its channels loaded.
    void showLoaded(int categoryCount, const LiveStreamList &firstChannels)
    {
        state->start();
        live->answerCategories(0, {categories(categoryCount), {}});
        QCOMPARE(live->streamCalls.size(), 1);
        live->answerStreams(0, {firstChannels, {}});
    }

private slots:
    void init() { makeScope(); }
    void cleanup()
    {
        state.reset();
        scope.reset();
        prefs.reset();
        home.reset();
    }

    void firstShowSelectsAndLoadsTheFirstCategory()
    {
        QSignalSpy top(state.get(), &HomeScreenState::gridScrollToTopRequested);
        state->start();
        // Until the categories arrive: progress on the left, the empty
        // channel panel on the right.
        QVERIFY(state->isLoadingCategories());
        QVERIFY(!state->isLoadingStreams());
        QCOMPARE(state->allStreamCount(), 0);
        QCOMPARE(live->categoryCalls.size(), 1);
        QCOMPARE(live->streamCalls.size(), 0);

        live->answerCategories(0, {categories(3), {}});
        QVERIFY(!state->isLoadingCategories());
        QCOMPARE(state->categoryCount(), 3);
        QCOMPARE(state->categoryModel()->rowCount(), 3);
        QCOMPARE(state->selectedCategoryId(), std::optional<QString>("1"));
        QCOMPARE(state->selectedCategoryIndex(), 0);
        QCOMPARE(live->streamCalls.size(), 1);
        QCOMPARE(live->streamCalls[0].categoryId, QString("1"));
        QVERIFY(state->isLoadingStreams());
        QCOMPARE(top.size(), 1);

        live->answerStreams(0, {numbered(5), {}});
        QVERIFY(!state->isLoadingStreams());
        QCOMPARE(state->allStreamCount(), 5);
        QCOMPARE(state->filteredCount(), 5);
        QCOMPARE(state->channelModel()->rowCount(), 5);
        QCOMPARE(state->channelModel()->data(state->channelModel()->index(2, 0), ChannelListModel::NameRole),
                 QVariant("Canal 2"));
    }

    void emptyCategoryAnswerSelectsNothing()
    {
        state->start();
        live->answerCategories(0, {{}, {}});
        QVERIFY(!state->isLoadingCategories());
        QCOMPARE(state->categoryCount(), 0);
        QVERIFY(!state->selectedCategoryId());
        QVERIFY(!state->errorMessage());
        QCOMPARE(live->streamCalls.size(), 0);
    }

    void loadErrors()
    {
        // A failed first load: the red text, nothing selected.
        state->start();
        live->answerCategories(0, {{}, LoadError::MalformedAnswer, "boom"});
        QVERIFY(!state->isLoadingCategories());
        QCOMPARE(state->errorMessage(), std::optional<QString>("Error al cargar categorías"));
        QCOMPARE(state->categoryCount(), 0);

        // Refresh retries the categories; the error clears when it starts.
        state->refresh();
        QCOMPARE(live->categoryCalls.size(), 2);
        QVERIFY(!state->errorMessage());
        live->answerCategories(1, {categories(2), {}});
        live->answerStreams(0, {numbered(4), {}});

        // A failing channel load keeps what was shown.
        state->selectCategory("2");
        live->answerStreams(1, {{}, LoadError::MalformedAnswer, "bad logo"});
        QCOMPARE(state->errorMessage(), std::optional<QString>("Error al cargar canales"));
        QVERIFY(!state->isLoadingStreams());
        QCOMPARE(state->selectedCategoryId(), std::optional<QString>("2"));
        QCOMPARE(state->allStreamCount(), 4); // the previous grid stays
    }

    void selectionReloadRules()
    {
        showLoaded(3, numbered(3));
        QSignalSpy top(state.get(), &HomeScreenState::gridScrollToTopRequested);

        // The loaded category again: nothing reloads.
        state->selectCategory("1");
        QCOMPARE(live->streamCalls.size(), 1);
        QCOMPARE(top.size(), 0);

        // Another one: loads, the old grid stays meanwhile, the cursor resets.
        state->handleGridKey(Qt::Key_Right, 4);
        QCOMPARE(state->focusedIndex(), 1);
        state->selectCategory("2");
        QCOMPARE(live->streamCalls.size(), 2);
        QCOMPARE(state->selectedCategoryId(), std::optional<QString>("2"));
        QVERIFY(state->isLoadingStreams());
        QCOMPARE(state->focusedIndex(), 0);
        QCOMPARE(state->filteredCount(), 3);
        QCOMPARE(top.size(), 1);

        // An empty answer: the category stays selected and reloads when
        // chosen again.
        live->answerStreams(1, {{}, {}});
        QCOMPARE(state->allStreamCount(), 0);
        QCOMPARE(state->selectedCategoryId(), std::optional<QString>("2"));
        state->selectCategory("2");
        QCOMPARE(live->streamCalls.size(), 3);
    }

    // Only the selected category's answer is taken, whatever the order of
    // arrival.
    void answerForAnUnselectedCategoryIsDropped()
    {
        showLoaded(3, numbered(2));
        state->selectCategory("2");
        state->selectCategory("3");
        live->answerStreams(2, {streams({"Tres"}, "c"), {}});
        live->answerStreams(1, {streams({"Dos"}, "b"), {}});
        QCOMPARE(namesOf(state->allStreams()), QStringList{"Tres"});
        QVERIFY(!state->isLoadingStreams());

        // Back to 2 while 3's second load is still out.
        state->selectCategory("2");
        live->answerStreams(3, {{}, LoadError::MalformedAnswer, "late error"});
        QCOMPARE(state->selectedCategoryId(), std::optional<QString>("2"));
        QCOMPARE(state->errorMessage(), std::optional<QString>("Error al cargar canales"));
    }

    // A long list is indexed for the search on a worker: it shows once that
    // is done, unless another category was chosen meanwhile.
    void longListIsIndexedOnAWorker()
    {
        const int n = HomeScreenState::kIndexOnWorkerFrom + 1;
        state->start();
        live->answerCategories(0, {categories(2), {}});
        state->setSearchText("Canal 4999");
        live->answerStreams(0, {numbered(n), {}});
        QVERIFY(state->isLoadingStreams());
        QTRY_VERIFY(!state->isLoadingStreams());
        QCOMPARE(state->allStreamCount(), n);
        QCOMPARE(namesOf(state->filteredStreams()), QStringList{"Canal 4999"});

        state->selectCategory("2");
        live->answerStreams(1, {numbered(n), {}}); // indexing starts for "2"
        state->selectCategory("1");
        live->answerStreams(2, {streams({"uno"}), {}});
        QCOMPARE(state->allStreamCount(), 1);
        // The worker's result for "2" arrives and is dropped.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(state->allStreamCount(), 1);
        QCOMPARE(state->selectedCategoryId(), std::optional<QString>("1"));
    }

    // Without a search, a long list shows at once and its index follows on
    // a worker; a search typed before the index is ready applies once it is,
    // and an index that comes after another list is dropped.
    void longListShowsBeforeItsIndex()
    {
        const int n = HomeScreenState::kIndexOnWorkerFrom + 1;
        state->start();
        live->answerCategories(0, {categories(2), {}});
        live->answerStreams(0, {numbered(n), {}});
        QVERIFY(!state->isLoadingStreams());
        QCOMPARE(state->filteredCount(), n);
        state->setSearchText("Canal 4999");
        QCOMPARE(state->searchText(), QString("Canal 4999"));
        QTRY_COMPARE(state->filteredCount(), 1);
        QCOMPARE(namesOf(state->filteredStreams()), QStringList{"Canal 4999"});
        state->setSearchText(QString());
        QCOMPARE(state->filteredCount(), n);

        state->selectCategory("2");
        live->answerStreams(1, {numbered(n), {}}); // indexing starts for "2"
        state->selectCategory("1");
        live->answerStreams(2, {streams({"uno", "dos"}), {}});
        state->setSearchText("dos");
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(namesOf(state->filteredStreams()), QStringList{"dos"});
        state->setSearchText("uno");
        QCOMPARE(namesOf(state->filteredStreams()), QStringList{"uno"});
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"ABC News", "Deportes", "abc kids", "Cine ABC", "Música"};
        QTest::newRow("empty") << "" << all;
        QTest::newRow("only spaces") << "   " << all;
        QTest::newRow("any letter case") << "aBc" << QStringList{"ABC News", "abc kids", "Cine ABC"};
        // The typed needle is not trimmed: a trailing space is part of it.
        QTest::newRow("trailing space typed") << "abc " << QStringList{"ABC News", "abc kids"};
        QTest::newRow("leading space typed") << " abc" << QStringList{"Cine ABC"};
        QTest::newRow("non-ASCII") << QString::fromUtf8("MÚS") << QStringList{QString::fromUtf8("Música")};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        showLoaded(2, streams({"ABC News", "Deportes", "abc kids", "Cine ABC", QString::fromUtf8("Música")}));
        state->handleGridKey(Qt::Key_Right, 4);
        state->setSearchText(query);
        QCOMPARE(namesOf(state->filteredStreams()), expected);
        QCOMPARE(state->channelModel()->rowCount(), expected.size());
        QCOMPARE(state->allStreamCount(), 5);
        QCOMPARE(state->focusedIndex(), 1); // the filter leaves the cursor alone
    }

    // A match never spans two names, also when a name lower-cases to a
    // longer text (the dotted capital I becomes two characters).
    void filterMatchesWithinOneName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("across two names") << QStringList{"xa", "bc", "abc"} << "abc" << QStringList{"abc"};
        QTest::newRow("across the separator") << QStringList{"xa", "bc"} << "a\nb" << QStringList{};
        QTest::newRow("repeated in one name") << QStringList{"aa aa", "a"} << "aa" << QStringList{"aa aa"};
        QTest::newRow("expanding lower case")
            << QStringList{QString::fromUtf8("İstanbul"), "xa", "bc", QString::fromUtf8("Canal İ abc")} << "abc"
            << QStringList{QString::fromUtf8("Canal İ abc")};
        QTest::newRow("empty names") << QStringList{"", "a", ""} << "a" << QStringList{"a"};
    }

    void filterMatchesWithinOneName()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        showLoaded(1, streams(names));
        state->setSearchText(query);
        QCOMPARE(namesOf(state->filteredStreams()), expected);
    }

    // After a load the search is applied again with the trimmed text.
    void searchIsReappliedTrimmedAfterALoad()
    {
        showLoaded(2, streams({"abc uno", "otro"}));
        state->openSearch();
        state->setSearchText("abc ");
        QCOMPARE(namesOf(state->filteredStreams()), QStringList{"abc uno"});
        state->selectCategory("2");
        live->answerStreams(1, {streams({"xABC", "abc dos", "nada"}, "b"), {}});
        QCOMPARE(namesOf(state->filteredStreams()), (QStringList{"xABC", "abc dos"}));
    }

    void openAndCloseSearch()
    {
        showLoaded(1, streams({"uno", "dos"}));
        QSignalSpy focusSearch(state.get(), &HomeScreenState::focusSearchRequested);
        QSignalSpy clearFocus(state.get(), &HomeScreenState::clearFocusRequested);
        state->openSearch();
        QVERIFY(state->isSearching());
        QCOMPARE(focusSearch.size(), 1);
        state->setSearchText("dos");
        QCOMPARE(state->filteredCount(), 1);
        state->closeSearch();
        QVERIFY(!state->isSearching());
        QCOMPARE(state->searchText(), QString());
        QCOMPARE(state->filteredCount(), 2);
        QCOMPARE(clearFocus.size(), 1);
    }

    void gridKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("to");
        // 10 cards in 4 columns: rows 0-3, 4-7, 8-9.
        QTest::newRow("right") << 0 << int(Qt::Key_Right) << true << 1;
        QTest::newRow("right wraps to next row") << 3 << int(Qt::Key_Right) << true << 4;
        QTest::newRow("right on last does nothing") << 9 << int(Qt::Key_Right) << true << 9;
        QTest::newRow("left") << 5 << int(Qt::Key_Left) << true << 4;
        QTest::newRow("left in first column is ignored") << 4 << int(Qt::Key_Left) << false << 4;
        QTest::newRow("left on card 0 is ignored") << 0 << int(Qt::Key_Left) << false << 0;
        QTest::newRow("down") << 1 << int(Qt::Key_Down) << true << 5;
        QTest::newRow("down to the last card") << 7 << int(Qt::Key_Down) << true << 9;
        QTest::newRow("down from 8 to 9") << 8 << int(Qt::Key_Down) << true << 9;
        QTest::newRow("down on last does nothing") << 9 << int(Qt::Key_Down) << true << 9;
        QTest::newRow("up") << 6 << int(Qt::Key_Up) << true << 2;
        QTest::newRow("up from top row is ignored") << 2 << int(Qt::Key_Up) << false << 2;
        QTest::newRow("other keys are ignored") << 3 << int(Qt::Key_A) << false << 3;
        QTest::newRow("escape is ignored") << 3 << int(Qt::Key_Escape) << false << 3;
    }

    void gridKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(bool, handled);
        QFETCH(int, to);
        showLoaded(1, numbered(10));
        for (int i = 0; i < from; ++i)
            state->handleGridKey(Qt::Key_Right, 4);
        QCOMPARE(state->focusedIndex(), from);
        QSignalSpy scroll(state.get(), &HomeScreenState::scrollToIndexRequested);
        QCOMPARE(state->handleGridKey(key, 4), handled);
        QCOMPARE(state->focusedIndex(), to);
        if (to != from) {
            QCOMPARE(scroll.size(), 1);
            QCOMPARE(scroll[0][0].toInt(), to);
            QCOMPARE(scroll[0][1].toInt(), 4);
        } else {
            QCOMPARE(scroll.size(), 0);
        }
    }

    // The desktop's Home, End, Page Up and Page Down; a TV device leaves
    // them to the rest of the screen. 24 cards in 4 columns, 2 rows a page.
    void desktopGridKeys_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("search"); // applied after reaching `from`
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<int>("to");
        QTest::newRow("home") << false << 13 << "" << int(Qt::Key_Home) << true << 0;
        QTest::newRow("end") << false << 2 << "" << int(Qt::Key_End) << true << 23;
        QTest::newRow("page down") << false << 1 << "" << int(Qt::Key_PageDown) << true << 9;
        QTest::newRow("page down short of a page: last card") << false << 17 << "" << int(Qt::Key_PageDown) << true << 23;
        QTest::newRow("page down on the last card") << false << 23 << "" << int(Qt::Key_PageDown) << true << 23;
        QTest::newRow("page up") << false << 21 << "" << int(Qt::Key_PageUp) << true << 13;
        QTest::newRow("page up short of a page: first row") << false << 6 << "" << int(Qt::Key_PageUp) << true << 2;
        QTest::newRow("page up in the first row") << false << 2 << "" << int(Qt::Key_PageUp) << true << 2;
        // "Canal 1" leaves 11 cards (1, 10..19) while the cursor is on 20.
        QTest::newRow("page up from past a shortened list") << false << 20 << "Canal 1" << int(Qt::Key_PageUp) << true << 10;
        QTest::newRow("end in an empty search") << false << 5 << "zzz" << int(Qt::Key_End) << true << 5;
        QTest::newRow("tv: home ignored") << true << 13 << "" << int(Qt::Key_Home) << false << 13;
        QTest::newRow("tv: page down ignored") << true << 1 << "" << int(Qt::Key_PageDown) << false << 1;
    }
    void desktopGridKeys()
    {
        QFETCH(bool, tv);
        QFETCH(int, from);
        QFETCH(QString, search);
        QFETCH(int, key);
        QFETCH(bool, handled);
        QFETCH(int, to);
        makeScope(tv);
        showLoaded(1, numbered(24));
        for (int i = 0; i < from; ++i)
            state->handleGridKey(Qt::Key_Right, 4, 2);
        state->setSearchText(search);
        QSignalSpy scroll(state.get(), &HomeScreenState::scrollToIndexRequested);
        QCOMPARE(state->handleGridKey(key, 4, 2), handled);
        QCOMPARE(state->focusedIndex(), to);
        QCOMPARE(scroll.size(), to != from ? 1 : 0);
        if (to != from)
            QCOMPARE(scroll[0][0].toInt(), to);
    }

    // The desktop opens on the category it was left on; a TV device, as one
    // that never chose, on the first.
    void opensOnTheLastCategory_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
        QTest::addColumn<QString>("selected");
        QTest::newRow("nothing stored") << false << QVariant() << "1";
        QTest::newRow("category 3") << false << QVariant("3") << "3";
        QTest::newRow("a category the portal no longer has") << false << QVariant("9") << "1";
        QTest::newRow("a value that is not a text") << false << QVariant(3) << "1";
        QTest::newRow("tv: first category") << true << QVariant("3") << "1";
    }
    void opensOnTheLastCategory()
    {
        QFETCH(bool, tv);
        QFETCH(QVariant, stored);
        QFETCH(QString, selected);
        makeScope(tv);
        if (stored.typeId() == QMetaType::QString)
            prefs->setString(keys::kLastCategoryId, stored.toString());
        else if (stored.isValid())
            prefs->setRaw(keys::kLastCategoryId, stored.toInt());
        state->start();
        live->answerCategories(0, {categories(5), {}});
        QCOMPARE(state->selectedCategoryIdText(), selected);
        QCOMPARE(live->streamCalls.size(), 1);
        QCOMPARE(live->streamCalls[0].categoryId, selected);
        QCOMPARE(state->selectedCategoryIndex(), selected.toInt() - 1);
        // The desktop remembers the selection; a TV device writes nothing.
        prefs->flush();
        const auto onDisk = PreferencesStore::open(prefs->folder());
        QCOMPARE(onDisk->getString(keys::kLastCategoryId), std::optional<QString>(tv ? stored.toString() : selected));
    }

    // Every selection is remembered at once, so a restart opens on it.
    void restartOpensOnTheCategoryBrowsedLast()
    {
        showLoaded(4, numbered(3));
        state->selectCategory("3");
        state->selectCategory("4");
        state->selectCategory("3");
        live->answerStreams(3, {numbered(2), {}});
        makeScope(false, true);
        state->start();
        live->answerCategories(0, {categories(4), {}});
        QCOMPARE(live->streamCalls.size(), 1);
        QCOMPARE(live->streamCalls[0].categoryId, QString("3"));
    }

    // Back from the player on the desktop: the cursor on the channel the
    // player was showing as it closed, found in the grid as it is now.
    void playerCloseFocusesThePlayingChannel_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("revealed");
        auto closing = [](const QString &id, int index) {
            return QVariant(QVariantMap{{"streamId", id}, {"index", index}});
        };
        QTest::newRow("zapped to another channel") << "" << closing("s4", 4) << 4 << true;
        QTest::newRow("the channel it opened on") << "" << closing("s1", 1) << 1 << true;
        QTest::newRow("a position that no longer holds it") << "" << closing("s2", 5) << 2 << true;
        QTest::newRow("its place in a filtered grid") << "canal 3" << closing("s3", 3) << 0 << true;
        QTest::newRow("hidden by the search: cursor stays") << "canal 1" << closing("s4", 4) << 0 << false;
        QTest::newRow("a channel the list does not have") << "" << closing("zz", 1) << 1 << false;
        QTest::newRow("closed without a result") << "" << QVariant() << 1 << false;
    }
    void playerCloseFocusesThePlayingChannel()
    {
        QFETCH(QString, search);
        QFETCH(QVariant, result);
        QFETCH(int, cursor);
        QFETCH(bool, revealed);
        showLoaded(1, numbered(6));
        state->setSearchText(search);
        QSignalSpy push(&nav(), &Navigator::pushRequested);
        QSignalSpy reveal(state.get(), &HomeScreenState::revealCardRequested);
        QSignalSpy back(state.get(), &HomeScreenState::returnToGridRequested);
        state->tapCard(search.isEmpty() ? 1 : 0);
        nav().pop(result);
        nav().notifyPopped(push[0][2].toInt());
        QCOMPARE(state->focusedIndex(), cursor);
        QCOMPARE(reveal.size(), revealed ? 1 : 0);
        if (revealed)
            QCOMPARE(reveal[0][0].toInt(), cursor);
        QCOMPARE(back.size(), 0);
    }

    void enterOpensThePlayerWithTheWholeCategory()
    {
        const LiveStreamList all = streams({"abc 0", "x 1", "abc 2", "abc 3"});
        showLoaded(1, all);
        state->setSearchText("abc");
        QCOMPARE(state->filteredCount(), 3);
        state->handleGridKey(Qt::Key_Right, 4); // filtered[1] = "abc 2"
        QSignalSpy push(&nav(), &Navigator::pushRequested);
        QSignalSpy clearFocus(state.get(), &HomeScreenState::clearFocusRequested);
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Select)}) {
            QVERIFY(state->handleGridKey(key, 4));
        }
        QCOMPARE(push.size(), 2);
        QCOMPARE(clearFocus.size(), 2);
        QCOMPARE(push[0][0].toString(), QString("PlayerScreen"));
        QCOMPARE(push[0][3].toString(), QString("player_s2"));
        const auto args = push[0][1].toMap().value("args").value<PlaybackArgs>();
        QCOMPARE(args.channel, all[2]);
        QCOMPARE(args.channels, all);
        QCOMPARE(args.currentIndex(), 2);
    }

    // A cursor left past a shortened list highlights nothing and opens
    // nothing; with no channels at all Enter does nothing either.
    void enterOutsideTheListOpensNothing()
    {
        showLoaded(1, streams({"uno", "dos", "tres"}));
        state->handleGridKey(Qt::Key_Right, 4);
        state->handleGridKey(Qt::Key_Right, 4);
        state->setSearchText("uno");
        QCOMPARE(state->filteredCount(), 1);
        QCOMPARE(state->focusedIndex(), 2);
        QSignalSpy push(&nav(), &Navigator::pushRequested);
        QVERIFY(state->handleGridKey(Qt::Key_Return, 4));
        state->setSearchText("zzz");
        QVERIFY(state->handleGridKey(Qt::Key_Return, 4));
        QCOMPARE(push.size(), 0);
    }

    void cardTapOpensThePlayer()
    {
        showLoaded(1, numbered(6));
        QSignalSpy focusGrid(state.get(), &HomeScreenState::focusGridRequested);
        QSignalSpy push(&nav(), &Navigator::pushRequested);
        state->tapCard(4);
        QCOMPARE(state->focusedIndex(), 4);
        QCOMPARE(focusGrid.size(), 1);
        QCOMPARE(push.size(), 1);
        QCOMPARE(push[0][3].toString(), QString("player_s4"));
    }

    // When the player closes: back to the grid's top on a TV device only.
    void playerCloseReturnsToTheGridOnTv_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }

    void playerCloseReturnsToTheGridOnTv()
    {
        QFETCH(bool, tv);
        makeScope(tv);
        showLoaded(1, numbered(3));
        QSignalSpy push(&nav(), &Navigator::pushRequested);
        QSignalSpy back(state.get(), &HomeScreenState::returnToGridRequested);
        state->tapCard(1);
        nav().notifyPopped(push[0][2].toInt());
        QCOMPARE(back.size(), tv ? 1 : 0);
        QCOMPARE(state->focusedIndex(), 1);
    }

    void outerLeftGoesToTheSelectedCategoryOnceBuilt()
    {
        showLoaded(3, numbered(3));
        state->selectCategory("2");
        QCOMPARE(state->categoryIndexForLeft(), -1); // its entry was never built
        state->noteCategoryBuilt(0);
        QCOMPARE(state->categoryIndexForLeft(), -1);
        state->noteCategoryBuilt(1);
        QCOMPARE(state->categoryIndexForLeft(), 1);
        // A selection that is not in the list.
        state->selectCategory("9");
        QCOMPARE(state->categoryIndexForLeft(), -1);
    }

    void searchFieldDown()
    {
        showLoaded(1, streams({"uno"}));
        QSignalSpy clearFocus(state.get(), &HomeScreenState::clearFocusRequested);
        QVERIFY(state->searchFieldDown());
        state->setSearchText("zzz");
        QVERIFY(!state->searchFieldDown());
        QCOMPARE(clearFocus.size(), 2);
    }

    void refreshReloadsTheSelectedCategory()
    {
        showLoaded(3, numbered(4));
        QSignalSpy messages(&nav(), &Navigator::messageRequested);
        state->refresh();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QString("Actualizando canales..."));
        QCOMPARE(messages[0][1].toInt(), 1000);
        // Emptied so the progress indicator shows; only this category reloads.
        QCOMPARE(state->allStreamCount(), 0);
        QCOMPARE(state->filteredCount(), 0);
        QVERIFY(state->isLoadingStreams());
        QCOMPARE(live->categoryCalls.size(), 1);
        QCOMPARE(live->streamCalls.size(), 2);
        QCOMPARE(live->streamCalls[1].categoryId, QString("1"));

        clock->advance(300);
        live->answerStreams(1, {{}, LoadError::MalformedAnswer, "failed"});
        // Shown even when the reload failed, once the first message has had
        // its second.
        QCOMPARE(messages.size(), 1);
        clock->advance(699);
        QCOMPARE(messages.size(), 1);
        clock->advance(1);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][0].toString(), QString("Lista actualizada"));
        QCOMPARE(messages[1][1].toInt(), 4000);
        QCOMPARE(state->errorMessage(), std::optional<QString>("Error al cargar canales"));
    }

    void refreshWithoutCategoriesLoadsThem()
    {
        state->start();
        live->answerCategories(0, {{}, {}});
        QSignalSpy messages(&nav(), &Navigator::messageRequested);
        state->refresh();
        QCOMPARE(live->categoryCalls.size(), 2);
        QCOMPARE(messages.size(), 1);
        clock->advance(1500);
        QCOMPARE(messages.size(), 1);
        live->answerCategories(1, {categories(2), {}});
        clock->runPending();
        QCOMPARE(messages.size(), 2); // after the categories, not the channels
        QCOMPARE(state->selectedCategoryId(), std::optional<QString>("1"));
        QCOMPARE(live->streamCalls.size(), 1);
    }

    void backTwiceWithinTwoSecondsQuits_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("quits");
        QTest::newRow("at once") << 0 << true;
        QTest::newRow("exactly 2 s") << 2000 << true;
        QTest::newRow("just over 2 s") << 2001 << false;
    }

    void backTwiceWithinTwoSecondsQuits()
    {
        QFETCH(int, gapMs);
        QFETCH(bool, quits);
        QSignalSpy messages(&nav(), &Navigator::messageRequested);
        QSignalSpy quit(&nav(), &Navigator::quitRequested);
        state->backRequest();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(), QString("Presiona ATRÁS de nuevo para salir"));
        QCOMPARE(messages[0][1].toInt(), 2000);
        QCOMPARE(messages[0][2].toBool(), true);
        clock->advance(gapMs);
        state->backRequest();
        QCOMPARE(quit.size(), quits ? 1 : 0);
        QCOMPARE(messages.size(), quits ? 1 : 2);
        if (!quits) {
            // The hint restarted the window.
            clock->advance(1500);
            state->backRequest();
            QCOMPARE(quit.size(), 1);
        }
    }

    void logoutReplacesTheWholeStack()
    {
        showLoaded(1, numbered(2));
        QSignalSpy clearFocus(state.get(), &HomeScreenState::clearFocusRequested);
        QSignalSpy replaceAll(&nav(), &Navigator::replaceAllRequested);
        state->logout();
        QCOMPARE(auth->logouts, 1);
        QCOMPARE(clearFocus.size(), 1);
        QCOMPARE(replaceAll.size(), 0);
        auth->logoutDone();
        QCOMPARE(replaceAll.size(), 0); // one turn of the event loop first
        clock->runPending();
        QCOMPARE(replaceAll.size(), 1);
        QCOMPARE(replaceAll[0][0].toString(), QString("LoginScreen"));
    }

    // Answers and the logout continuation that arrive after teardown change
    // nothing and navigate nowhere.
    void teardownDropsLateAnswers()
    {
        state->start();
        live->answerCategories(0, {categories(2), {}});
        state->logout();
        QSignalSpy replaceAll(&nav(), &Navigator::replaceAllRequested);
        state.reset();
        live->answerStreams(0, {numbered(3), {}});
        if (auth->logoutContext)
            auth->logoutDone();
        clock->runPending();
        QCOMPARE(replaceAll.size(), 0);
    }

    void gridGeometry()
    {
        // A 1000 px window: a 749 px channel panel in 4 columns.
        QCOMPARE(HomeScreenState::columnsForWidth(1000 - 250 - 1), 4);
        QCOMPARE(HomeScreenState::columnsForWidth(800), 4);
        QCOMPARE(HomeScreenState::columnsForWidth(801), 5);
        QCOMPARE(HomeScreenState::columnsForWidth(0), 1);
        // Row 5 of 4 columns in a 1000 × 600 window: rowHeight = 203.5.
        QCOMPARE(HomeScreenState::scrollTarget(21, 4, 1000, 600, 5000), 5 * 203.5 - 300 + 203.5 / 2);
        QCOMPARE(HomeScreenState::scrollTarget(1, 4, 1000, 600, 5000), 0.0);
        QCOMPARE(HomeScreenState::scrollTarget(99, 4, 1000, 600, 700), 700.0);
        // From the real rows (cells 180 high below a 16 px margin, 544 px
        // shown): row 5's card centre (16 + 900 + 82) in the middle.
        QCOMPARE(HomeScreenState::cardScrollTarget(21, 4, 180, 16, 544, 5000), 16 + 900 + 82 - 272.0);
        QCOMPARE(HomeScreenState::cardScrollTarget(2, 4, 180, 16, 544, 5000), 0.0);
        QCOMPARE(HomeScreenState::cardScrollTarget(99, 4, 180, 16, 544, 700), 700.0);
    }
};

QTEST_GUILESS_MAIN(TestHomeScreenState)
#include "tst_home_screen_state.moc"
