// The player screen's side of the account's own channels, in a real
// (offscreen) window with a fake media player on the manual clock: the top
// bar's star reached with the keyboard, ten seconds of picture making a
// channel recent (newest first), and channel numbers typed in the player,
// zapping as Right and Left do; a number outside the list fetches every
// channel from the local portal over real HTTP.
#include "core/platform/navigator.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "portal/portal_providers.h"
#include "portal/session/favourites.h"
#include "portal/session/recent_channels.h"
#include "shared/recent_channel_recorder.h"
#include "support/test_scope.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

extern void qml_register_types_Orvo();

using namespace orvo;
using orvo::test::FakePortal;
using orvo::test::TestScope;

namespace {

const char *kScreenUrl = "qrc:/Orvo/features/player/presentation/screens/player_screen/PlayerScreen.qml";

// Channels "1".."n" numbered 101.. (their "num").
LiveStreamList numberedChannels(int n)
{
    LiveStreamList list = TestScope::channels(n);
    for (int i = 0; i < list.size(); ++i)
        list[i].num = 101 + i;
    return list;
}

// One player screen over `list`, started on `index`.
struct View {
    View(const LiveStreamList &channels, int index, const QString &server = orvo::test::kTestServer)
        : scope(server), list(channels)
    {
        engine = std::make_unique<QQmlEngine>();
        scope.install(*engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 720);
        QQmlComponent component(engine.get(), QUrl(QString::fromLatin1(kScreenUrl)));
        screen = qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{"args", TestScope::args(list.value(index), list)}, {"width", 1280}, {"height", 720}}));
        if (!screen) {
            qWarning() << component.errors();
            return;
        }
        screen->setParentItem(window->contentItem());
        state = qobject_cast<PlayerScreenState *>(screen->property("screenState").value<QObject *>());
        window->show();
        window->requestActivate();
        (void)QTest::qWaitForWindowExposed(window.get());
        scope.scheduler.runPending();
        QCoreApplication::processEvents();
    }
    ~View()
    {
        delete screen;
        window.reset();
        engine.reset();
    }
    void key(int k) { QTest::keyClick(window.get(), Qt::Key(k)); settle(); }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scope.scheduler.runPending();
            QTest::qWait(10);
        }
    }
    void advance(qint64 ms) { scope.scheduler.advance(ms); settle(); }
    // The switch's pause has passed and the new picture plays.
    void playAfterSwitch()
    {
        advance(PlayerScreenState::kSwitchPauseMs);
        scope.player()->startPlayback();
        settle();
    }
    QQuickItem *item(const char *name) const { return screen->findChild<QQuickItem *>(name); }
    QStringList recentIds()
    {
        QStringList out;
        for (const LiveStream &s : scope.read(recentChannelsProvider).channels())
            out << s.streamId;
        return out;
    }

    TestScope scope;
    LiveStreamList list;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *screen = nullptr;
    PlayerScreenState *state = nullptr;
};

} // namespace

class TestPlayerYourChannels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qml_register_types_Orvo(); }

    void starInTheTopBar()
    {
        View v(numberedChannels(3), 1);
        QVERIFY(v.state);
        QQuickItem *star = v.item("favouriteButton");
        QVERIFY(star && star->isVisible());
        QVERIFY(!v.state->isFavourite());
        // Reached from the back button with Tab, pressed with Enter.
        v.item("backButton")->forceActiveFocus();
        v.key(Qt::Key_Tab);
        QCOMPARE(v.window->activeFocusItem(), star);
        v.key(Qt::Key_Return);
        QVERIFY(v.state->isFavourite());
        QVERIFY(v.scope.read(favouritesProvider).contains("2"));
        QCOMPARE(star->property("tip").toString(), QString("Quitar de favoritos"));
        // The next channel is no favourite; back on this one, pressed again.
        v.state->switcher().zapToNext();
        v.settle();
        QVERIFY(!v.state->isFavourite());
        v.state->switcher().zapToPrevious();
        v.settle();
        QVERIFY(v.state->isFavourite());
        v.state->toggleFavourite();
        QVERIFY(!v.state->isFavourite());
        QCOMPARE(v.scope.read(favouritesProvider).count(), 0);
    }

    void tenSecondsOfPictureMakeAChannelRecent()
    {
        View v(numberedChannels(4), 0);
        v.scope.player()->startPlayback();
        v.settle();
        v.advance(RecentChannelRecorder::kWatchedAfterMs - 1);
        QCOMPARE(v.recentIds(), QStringList());
        v.advance(1);
        QCOMPARE(v.recentIds(), QStringList{"1"});
        // Zapping past a channel in under ten seconds leaves it out.
        v.key(Qt::Key_Right);
        v.playAfterSwitch();
        v.advance(5000);
        v.key(Qt::Key_Right);
        v.playAfterSwitch();
        v.advance(RecentChannelRecorder::kWatchedAfterMs);
        QCOMPARE(v.recentIds(), (QStringList{"3", "1"}));
        // The switch's pause does not count towards the next channel.
        v.key(Qt::Key_Left);
        v.advance(PlayerScreenState::kSwitchPauseMs + RecentChannelRecorder::kWatchedAfterMs - 1);
        QCOMPARE(v.recentIds(), (QStringList{"3", "1"}));
        v.scope.player()->startPlayback();
        v.settle();
        v.advance(RecentChannelRecorder::kWatchedAfterMs);
        QCOMPARE(v.recentIds(), (QStringList{"2", "3", "1"})); // newest first
        // A cut stops the count.
        v.key(Qt::Key_Right);
        v.playAfterSwitch();
        v.advance(RecentChannelRecorder::kWatchedAfterMs - 2000);
        v.scope.player()->cut();
        v.settle();
        v.advance(RecentChannelRecorder::kWatchedAfterMs);
        QCOMPARE(v.recentIds().first(), QString("2"));
    }

    void numbersZapLikeTheArrows_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("index"); // afterwards
        QTest::addColumn<QString>("message");
        QTest::newRow("timeout") << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_4} << "1 0 4 _" << 2000 << 3 << "";
        QTest::newRow("enter") << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_2, Qt::Key_Return} << "" << 0 << 1 << "";
        QTest::newRow("backspace") << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_9, Qt::Key_Backspace, Qt::Key_5}
                                   << "1 0 5 _" << 2000 << 4 << "";
        QTest::newRow("escape cancels, the screen stays")
            << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_Escape} << "" << 2000 << 0 << "";
        QTest::newRow("the playing channel") << QList<int>{Qt::Key_1, Qt::Key_0, Qt::Key_1} << "1 0 1 _" << 2000 << 0
                                             << "";
    }
    void numbersZapLikeTheArrows()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QString, box);
        QFETCH(int, waitMs);
        QFETCH(int, index);
        View v(numberedChannels(5), 0);
        v.scope.player()->startPlayback();
        v.settle();
        QSignalSpy pops(&v.scope.navigator(), &Navigator::popRequested);
        const int opens = int(v.scope.player()->opens.size());
        for (int k : keys)
            v.key(k);
        QCOMPARE(v.state->numberEntryText(), box);
        QCOMPARE(v.item("channelNumberBox")->isVisible(), !box.isEmpty());
        if (waitMs > 0) {
            v.advance(waitMs - 1);
            QCOMPARE(v.state->numberEntryText(), box);
            QCOMPARE(v.state->currentIndex(), 0);
            v.advance(1);
        }
        QCOMPARE(v.state->numberEntryText(), QString());
        QCOMPARE(v.state->currentIndex(), index);
        // The same switch as a zap: the pause, then an open on the same player.
        v.advance(PlayerScreenState::kSwitchPauseMs);
        QCOMPARE(v.scope.created.size(), 1);
        QCOMPARE(v.scope.player()->opens.size(), opens + (index != 0 ? 1 : 0));
        if (index != 0)
            QCOMPARE(v.scope.player()->opens.last().url, v.scope.url(v.list[index].streamId));
        QCOMPARE(pops.size(), 0);
        QVERIFY(v.scope.windows.calls.isEmpty()); // Escape went to the entry
    }

    // A number no channel of the list carries: every channel of the portal
    // is fetched (one get_live_streams without a category) and the player
    // zaps into the found channel's category; an unknown number says so.
    void numberOutsideTheListOverThePortal()
    {
        FakePortal portal({"--password", TestScope::kPassword, "--generate", "30", "--categories", "3"});
        QVERIFY(portal.isRunning());
        LiveStreamList firstThree = TestScope::channels(3);
        for (int i = 0; i < 3; ++i)
            firstThree[i].num = i + 1;
        View v(firstThree, 0, portal.baseUrl());
        QSignalSpy messages(&v.scope.navigator(), &Navigator::messageRequested);
        v.key(Qt::Key_2);
        v.key(Qt::Key_5);
        v.key(Qt::Key_Return);
        QTRY_VERIFY(v.state->channelName().startsWith("Canal 25 "));
        // Its category: channels 1, 4, 7, ... (every third).
        QCOMPARE(v.state->channelCount(), 10);
        v.advance(PlayerScreenState::kSwitchPauseMs);
        QCOMPARE(v.scope.player()->opens.last().url, v.scope.url("25"));
        int everyChannel = 0;
        for (const QString &line : portal.requestLog()) {
            if (line.contains("get_live_streams") && !line.contains("category_id"))
                ++everyChannel;
        }
        QCOMPARE(everyChannel, 1);
        // Unknown: a short message, the channel stays.
        v.key(Qt::Key_9);
        v.key(Qt::Key_9);
        v.key(Qt::Key_Return);
        QTRY_VERIFY(!messages.isEmpty());
        QCOMPARE(messages.last()[0].toString(), QString("No existe el canal 99"));
        QVERIFY(v.state->channelName().startsWith("Canal 25 "));
    }
};

QTEST_MAIN(TestPlayerYourChannels)
#include "tst_player_your_channels.moc"
