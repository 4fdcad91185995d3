// The home screen's channel grid: the key table of the remote and of the
// desktop, and the scroll arithmetic that keeps the cursor's card in view;
// and the grid alone, fed with rows of a list of its own.
#include "features/live/presentation/screens/channel_grid.h"
#include "features/live/presentation/screens/home_screen_context.h"
#include "support/home_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace orvo;
using namespace orvo::test;

class TestChannelGrid : public QObject, public HomeFixture
{
    Q_OBJECT

private slots:
    void init() { makeScope(); }
    void cleanup() { tearDown(); }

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

    // The desktop's Home, End, Page Up and Page Down; a TV device takes only
    // Page Up and Page Down (a remote's channel keys) and leaves Home and End
    // to the rest of the screen. 24 cards in 4 columns, 2 rows a page.
    void gridJumpKeys_data()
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
        QTest::newRow("tv: end ignored") << true << 2 << "" << int(Qt::Key_End) << false << 2;
        QTest::newRow("tv: page down") << true << 1 << "" << int(Qt::Key_PageDown) << true << 9;
        QTest::newRow("tv: page up short of a page: first row") << true << 6 << "" << int(Qt::Key_PageUp) << true << 2;
    }

    void gridJumpKeys()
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

    // The grid shows whatever rows of whatever list it is given: the keys,
    // a tap and the player's return act on those rows, and the player gets
    // the channel of the row, not of the position in the whole list.
    void fedWithRowsOfAnyList()
    {
        HomeScreenContext context;
        context.setProviders(&scope->providers);
        ChannelGrid grid(context);
        const LiveStreamList all = streams({"uno", "dos", "tres", "cuatro"});
        grid.show(all, {3, 1});
        QCOMPARE(grid.count(), 2);
        QCOMPARE(grid.model()->rowCount(), 2);
        QCOMPARE(grid.model()->data(grid.model()->index(0, 0), ChannelListModel::NameRole), QVariant("cuatro"));
        QStringList chosen;
        connect(&grid, &ChannelGrid::channelChosen, this, [&](const LiveStream &channel) { chosen << channel.name; });
        QVERIFY(grid.handleKey(Qt::Key_Right, 4));
        QVERIFY(grid.handleKey(Qt::Key_Right, 4)); // the last card: stays
        QVERIFY(grid.handleKey(Qt::Key_Return, 4));
        grid.tap(0);
        grid.tap(2); // no such card
        QCOMPARE(chosen, (QStringList{"dos", "cuatro"}));
        QCOMPARE(grid.cursor(), 0);
        // The player closed on "dos", position 1 of the whole list.
        QSignalSpy reveal(&grid, &ChannelGrid::revealCardRequested);
        grid.returnFromPlayer(QVariantMap{{"streamId", "s1"}, {"index", 1}});
        QCOMPARE(grid.cursor(), 1);
        QCOMPARE(reveal.size(), 1);
        // "tres" is in the list but not among the rows: the cursor stays.
        grid.returnFromPlayer(QVariantMap{{"streamId", "s2"}, {"index", 2}});
        QCOMPARE(grid.cursor(), 1);
        QCOMPARE(reveal.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestChannelGrid)
#include "tst_channel_grid.moc"
