// The home screen's channel search: the filter (letter case, spaces, names
// that lower-case to longer texts), a long list indexed on a worker, the
// search applied again to a new list, and opening and closing the field;
// the search alone getting a list ready, and the grid holding the rows the
// view hears of.
#include "features/live/presentation/screens/channel_search.h"
#include "features/live/presentation/screens/home_screen_context.h"
#include "support/home_fixture.h"

#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

using namespace orvo;
using namespace orvo::test;

class TestChannelSearch : public QObject, public HomeFixture
{
    Q_OBJECT

private slots:
    void init() { makeScope(); }
    void cleanup() { tearDown(); }

    // A long list is indexed for the search on a worker: it shows once that
    // is done, unless another category was chosen meanwhile.
    void longListIsIndexedOnAWorker()
    {
        const int n = ChannelSearch::kIndexOnWorkerFrom + 1;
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
        const int n = ChannelSearch::kIndexOnWorkerFrom + 1;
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

    // A new list is ready at once while it is short or there is nothing to
    // search for (a long one then without its index); a long list with a
    // search typed is indexed on a worker first, and shows searched.
    void prepare_data()
    {
        const int longList = ChannelSearch::kIndexOnWorkerFrom;
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("atOnce");
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<int>("matches");
        QTest::newRow("short list") << longList - 1 << "canal 4999" << true << true << 0;
        QTest::newRow("short list, a match") << longList - 1 << "canal 4998" << true << true << 1;
        QTest::newRow("long list, no search") << longList << "" << true << false << longList;
        QTest::newRow("long list, spaces only") << longList << "  " << true << false << longList;
        QTest::newRow("long list, a search") << longList << "canal 4999" << false << true << 1;
    }
    void prepare()
    {
        QFETCH(int, size);
        QFETCH(QString, text);
        QFETCH(bool, atOnce);
        QFETCH(bool, indexed);
        QFETCH(int, matches);
        HomeScreenContext context;
        ChannelSearch search(context);
        search.setText(text);
        std::optional<ChannelSearch::Prepared> ready;
        search.prepare(numbered(size), [&](ChannelSearch::Prepared list) { ready = std::move(list); });
        QCOMPARE(ready.has_value(), atOnce);
        QTRY_VERIFY(ready.has_value());
        QCOMPARE(ready->names.has_value(), indexed);
        QCOMPARE(ready->channels.size(), size);
        QSignalSpy results(&search, &ChannelSearch::resultsChanged);
        search.show(std::move(*ready));
        QCOMPARE(results.size(), 1);
        QTRY_COMPARE(search.rows().size(), matches);
    }

    // A long list still being indexed is dropped with the search.
    void preparedListDroppedWithTheSearch()
    {
        HomeScreenContext context;
        auto search = std::make_unique<ChannelSearch>(context);
        search->setText("canal");
        bool ready = false;
        search->prepare(numbered(ChannelSearch::kIndexOnWorkerFrom), [&](ChannelSearch::Prepared) { ready = true; });
        search.reset();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!ready);
    }

    // Whenever the view hears that the count changed, the grid's model
    // already holds those rows (a view that reads it then sees them all).
    void viewHearsOfRowsTheGridHolds()
    {
        QList<std::pair<int, int>> heard; // filteredCount, rows in the model
        connect(state.get(), &HomeScreenState::filteredCountChanged, this,
                [&] { heard.append({state->filteredCount(), state->channelModel()->rowCount()}); });
        showLoaded(2, streams({"uno", "dos", "tres"}));
        state->setSearchText("dos");
        state->refresh();
        QCOMPARE(heard, (QList<std::pair<int, int>>{{3, 3}, {1, 1}, {0, 0}}));
    }
};

QTEST_GUILESS_MAIN(TestChannelSearch)
#include "tst_channel_search.moc"
