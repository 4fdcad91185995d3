// The programme guide on the player screen, with a fake player, the manual
// clock and guide answers the test gives: the playing channel is asked for
// only once its stream plays, a switch abandons the guide's requests in
// flight, the top bar's texts follow the channel and the clock.
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "portal/guide/programme_guide.h"
#include "portal/portal_providers.h"
#include "shared/guide_entry.h"
#include "support/test_scope.h"

#include <QtTest>
#include <ctime>

using namespace orvo;
using namespace orvo::test;

namespace {
constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kT0 = TestScope::kWallClockStart; // 20:00 UTC
} // namespace

class PlayerGuideTest : public QObject
{
    Q_OBJECT

    struct Screen {
        explicit Screen(int index = 0)
        {
            list = TestScope::channels(5);
            state = std::make_unique<PlayerScreenState>();
            scope.install(*state);
            state->start(TestScope::args(list.value(index), list));
            scope.scheduler.runPending();
        }
        GuideEntry &programme() { return *qobject_cast<GuideEntry *>(state->programme()); }
        TestScope scope{kTestServer};
        LiveStreamList list;
        std::unique_ptr<PlayerScreenState> state;
    };

private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void playingChannelIsAskedForOnceItPlays()
    {
        Screen s(1);
        QCOMPARE(s.scope.player()->openedUrls(), QStringList{s.scope.url("2")});
        // The open goes first: nothing of the guide while it runs.
        s.scope.scheduler.advance(3000);
        QCOMPARE(s.scope.guides.requests.size(), 0);
        s.scope.player()->startPlayback();
        QCOMPARE(s.scope.guides.openIds(), QStringList{"2"});

        QVERIFY(!s.programme().hasNow());
        s.scope.guides.answer("2", GuideListings{programme("Telediario", kT0 - 10 * kMin, kT0 + 20 * kMin),
                                                 programme("El tiempo", kT0 + 20 * kMin, kT0 + 30 * kMin)});
        QCOMPARE(s.programme().nowLine(), QString("Ahora: Telediario"));
        QCOMPARE(s.programme().timeRange(), QString::fromUtf8("19:50–20:20"));
        QCOMPARE(s.programme().progress(), qreal(10 * kMin + 3000) / (30 * kMin));
        QCOMPARE(s.programme().nextLine(), QString::fromUtf8("Después: El tiempo 20:20"));

        // While watching, the programme changes and the bar follows.
        s.scope.scheduler.advance(20 * kMin);
        QCOMPARE(s.programme().nowLine(), QString("Ahora: El tiempo"));
        QCOMPARE(s.programme().nextLine(), QString());
        // ...and the channel is asked about again (its answer has expired).
        QCOMPARE(s.scope.guides.openIds(), QStringList{"2"});
    }

    void zappingFollowsTheChannelAndOpensGoFirst()
    {
        Screen s(0);
        s.scope.player()->startPlayback();
        QCOMPARE(s.scope.guides.openIds(), QStringList{"1"});
        s.scope.guides.answer("1", GuideListings{programme("Uno", kT0, kT0 + 30 * kMin)});
        QCOMPARE(s.programme().title(), QString("Uno"));

        s.state->switcher().zapToNext();
        // The new channel shows nothing of the old one's guide.
        QCOMPARE(s.programme().title(), QString());
        s.scope.scheduler.advance(StreamSupervisor::kFastStartWindowS * 1000);
        QCOMPARE(s.scope.guides.requests.size(), 1);
        s.scope.player()->startPlayback();
        QCOMPARE(s.scope.guides.openIds(), QStringList{"2"});

        // A switch while the guide is being asked abandons the request: the
        // stream open does not wait for it nor share the account with it.
        s.state->switcher().zapToNext();
        QCOMPARE(s.scope.guides.openCount(), 0);
        s.scope.scheduler.advance(ChannelSwitcher::kSwitchPauseMs);
        QCOMPARE(s.scope.player()->openedUrls().last(), s.scope.url("3"));

        // Back on the first channel: known, so shown at once, not asked.
        s.state->switcher().zapToPrevious();
        s.state->switcher().zapToPrevious();
        QCOMPARE(s.programme().title(), QString("Uno"));
    }

    void aFailedChannelDoesNotHoldTheGuide()
    {
        Screen s(0);
        for (int i = 0; i <= StreamSupervisor::kMaxRetries; ++i) {
            QCOMPARE(s.scope.guides.requests.size(), 0);
            s.scope.player()->fail(QStringLiteral("Failed to open URL"));
            s.scope.scheduler.advance(7000);
        }
        QVERIFY(s.state->hasError());
        QCOMPARE(s.scope.guides.openIds(), QStringList{"1"});
    }

    void goneScreenAsksNothing()
    {
        Screen s(0);
        s.state->teardown();
        s.scope.scheduler.advance(ProgrammeGuide::kMaxHoldMs);
        QCOMPARE(s.scope.guides.requests.size(), 0);
    }
};

QTEST_GUILESS_MAIN(PlayerGuideTest)
#include "tst_player_guide.moc"
