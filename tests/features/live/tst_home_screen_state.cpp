// Home screen rules without a window, through the state the view binds to:
// loads and selection, the category the desktop opens on, opening the
// player and coming back from it, the outer Left handler, refresh, back
// timing, logout and teardown. The repositories are fakes whose answers the
// test releases one by one; time comes from the manual scheduler.
#include "core/platform/navigator.h"
#include "features/player/domain/playback_args.h"
#include "portal/session/session_keys.h"
#include "shared/channel_list_model.h"
#include "support/home_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvo;
using namespace orvo::test;

class TestHomeScreenState : public QObject, public HomeFixture
{
    Q_OBJECT

private slots:
    void init() { makeScope(); }
    void cleanup() { tearDown(); }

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

    // The categories and the selected one reach the view before their
    // entries are built, so the entry that takes the first focus knows it.
    void categoriesArePublishedBeforeTheirEntriesAreBuilt()
    {
        prefs->setString(keys::kLastCategoryId, QStringLiteral("2"));
        QStringList heard;
        connect(state.get(), &HomeScreenState::selectedCategoryIndexChanged, this,
                [&] { heard << QStringLiteral("index %1").arg(state->selectedCategoryIndex()); });
        connect(state->categoryModel(), &QAbstractItemModel::modelReset, this,
                [&] { heard << QStringLiteral("entries %1").arg(state->categoryModel()->rowCount()); });
        state->start();
        live->answerCategories(0, {categories(3), {}});
        QCOMPARE(heard, (QStringList{"index 1", "entries 3"}));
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
};

QTEST_GUILESS_MAIN(TestHomeScreenState)
#include "tst_home_screen_state.moc"
