// What views tell the programme guide and what they show of it. A view's
// interest is demanded only once it has stayed the same for 300 ms and is
// withdrawn at once when it changes; an entry shows now and next with local
// times and moves on by itself when a programme ends.
#include "portal/guide/programme_guide.h"
#include "portal/portal_providers.h"
#include "shared/channel_list_model.h"
#include "shared/guide_entry.h"
#include "shared/guide_interest.h"
#include "support/test_scope.h"

#include <QSignalSpy>
#include <QtTest>
#include <ctime>

using namespace orvo;
using namespace orvo::test;

namespace {
// One minute in milliseconds, 60,000; programme times below are built as kT0 plus or minus whole
// minutes of this.
constexpr qint64 kMin = 60 * 1000;
// Programme times are offsets from the scope's wall clock, so with TZ set to UTC kT0 - 10 * kMin
// reads as 19:50 in the entry's texts.
constexpr qint64 kT0 = TestScope::kWallClockStart; // 20:00 UTC

// Both ends are included: ids(1, 4) is "1", "2", "3", "4".
QStringList ids(int from, int to) { return numberedIds(from, to); }
} // namespace

class GuideViewsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local times in the texts below are UTC.
        qputenv("TZ", "UTC");
        // tzset makes the C library read TZ again; without it, local times could still be
        // formatted in the zone the process started with.
        tzset();
    }

    // --- Interest -------------------------------------------------------------

    void demandedOnceSettled()
    {
        TestScope scope(kTestServer);
        GuideInterest interest;
        interest.setProviders(&scope.providers);
        interest.show(ids(1, 4));
        // One millisecond short of the settle delay, so no request has gone out yet.
        scope.scheduler.advance(GuideInterest::kDefaultSettleMs - 1);
        QCOMPARE(scope.guides.requests.size(), 0);
        scope.scheduler.advance(1);
        // All four ids are demanded, but only the first two have open requests; "3" and "4" wait
        // for a free request.
        QCOMPARE(scope.guides.openIds(), (QStringList{"1", "2"}));
        QCOMPARE(interest.demanded(), ids(1, 4));
    }

    // A guide grid's rows ask for full listings the same way, sharing the
    // two requests with now and next; another kind withdraws the demand.
    void fullListingsAreDemandedAlike()
    {
        TestScope scope(kTestServer);
        GuideInterest rows;
        rows.setProviders(&scope.providers);
        // Only rows asks for full listings; cards keeps the default kind, whose requests go to
        // scope.guides.
        rows.setKind(GuideInterest::Kind::FullListings);
        rows.show(ids(1, 4));
        GuideInterest cards;
        cards.setProviders(&scope.providers);
        cards.show(ids(20, 21));
        scope.scheduler.advance(GuideInterest::kDefaultSettleMs - 1);
        QCOMPARE(scope.fullGuides.requests.size(), 0);
        scope.scheduler.advance(1);
        QCOMPARE(scope.fullGuides.openIds(), (QStringList{"1", "2"}));
        // Both requests are held by the rows' full listings, so the cards' "20" and "21" get no
        // now-and-next request yet.
        QCOMPARE(scope.guides.requests.size(), 0);
        rows.setKind(GuideInterest::Kind::NowAndNext);
        // Switching the kind withdrew the full-listings demand; answering "1" frees one of the two
        // requests.
        scope.fullGuides.answer("1", GuideListings{});
        // "2" was already asked for, so it stays open after the demand is withdrawn.
        QCOMPARE(scope.fullGuides.openIds(), QStringList{"2"});
        // The freed request goes to the cards' "20"; the rows' ids get no now-and-next request at
        // this point.
        QCOMPARE(scope.guides.openIds(), QStringList{"20"});
    }

    void scrollingAsksForNothing()
    {
        TestScope scope(kTestServer);
        GuideInterest interest;
        interest.setProviders(&scope.providers);
        // Fifty pages of sixteen ids, each shown for 100 ms, less than the 300 ms settle, so no
        // page is ever demanded while scrolling.
        for (int page = 0; page < 50; ++page) {
            interest.show(ids(page * 16 + 1, page * 16 + 16));
            scope.scheduler.advance(100);
        }
        QCOMPARE(scope.guides.requests.size(), 0);
        // The last page, page 49, is ids 785 to 800; its 100 ms plus these 200 ms make 300 ms, so
        // it settles and its first two ids are asked for.
        scope.scheduler.advance(200);
        QCOMPARE(scope.guides.openIds(), (QStringList{"785", "786"}));
    }

    void aChangeWithdrawsAtOnce()
    {
        TestScope scope(kTestServer);
        GuideInterest interest;
        interest.setProviders(&scope.providers);
        interest.show(ids(1, 6));
        // 300 ms settles ids 1 to 6, opening requests for "1" and "2".
        scope.scheduler.advance(300);
        interest.show(ids(7, 12));
        QVERIFY(interest.demanded().isEmpty());
        // Answering "1" and "2" frees both requests, yet "3" to "6" are not asked for, because
        // their demand was withdrawn when the page changed.
        scope.guides.answer("1", GuideListings{});
        scope.guides.answer("2", GuideListings{});
        // Nothing of what was scrolled past, and the new page only once it
        // has settled.
        QCOMPARE(scope.guides.requests.size(), 2);
        scope.scheduler.advance(300);
        QCOMPARE(scope.guides.openIds(), (QStringList{"7", "8"}));
    }

    void inactiveViewsAskForNothing()
    {
        TestScope scope(kTestServer);
        GuideInterest interest;
        interest.setProviders(&scope.providers);
        interest.show(ids(1, 3));
        // Inactive, the view asks for nothing even though 1000 ms is well past the settle delay.
        interest.setActive(false);
        scope.scheduler.advance(1000);
        QCOMPARE(scope.guides.requests.size(), 0);
        interest.setActive(true);
        scope.scheduler.advance(300);
        QCOMPARE(scope.guides.openIds(), (QStringList{"1", "2"}));
        // Gone with its view: what it demanded goes too.
        scope.guides.answer("1", GuideListings{});
        {
            GuideInterest other;
            other.setProviders(&scope.providers);
            // Focused priority, yet "9" is never asked for: after its 300 ms both requests are
            // still held by "2" and "3".
            other.setPriority(GuideInterest::Priority::Focused);
            other.show({"9"});
            scope.scheduler.advance(300);
        }
        // By now "other" has been destroyed, so the request freed by "2" does not go to "9"; the
        // ids ever asked for end as "1", "2", "3".
        scope.guides.answer("2", GuideListings{});
        QCOMPARE(scope.guides.requestedIds(), (QStringList{"1", "2", "3"}));
    }

    void rowsOfAChannelList()
    {
        TestScope scope(kTestServer);
        ChannelListModel model;
        model.setChannels(TestScope::channels(30));
        GuideInterest interest;
        interest.setProviders(&scope.providers);
        // Rows are counted from zero and the channels from 1, so rows 10 to 13 demand ids 11 to
        // 14.
        interest.showRows(&model, 10, 13);
        scope.scheduler.advance(300);
        QCOMPARE(interest.demanded(), ids(11, 14));
        interest.showRows(&model, 28, 40); // past the end: up to the last row
        scope.scheduler.advance(300);
        QCOMPARE(interest.demanded(), ids(29, 30));
        // Rows -1 to -1 clear the demand at once, without waiting for the settle delay.
        interest.showRows(&model, -1, -1);
        QVERIFY(interest.demanded().isEmpty());
    }

    // --- Entry ------------------------------------------------------------------

    void entryShowsNowAndNext()
    {
        TestScope scope(kTestServer);
        ProgrammeGuide &guide = scope.read(programmeGuideProvider);
        GuideEntry entry;
        entry.setProviders(&scope.providers);
        entry.setStreamId("1");
        QSignalSpy changed(&entry, &GuideEntry::changed);
        // Before any demand or answer, the entry has nothing to show and its lines are empty
        // strings.
        QVERIFY(!entry.hasNow());
        QCOMPARE(entry.nowLine(), QString());
        QCOMPARE(entry.nextLine(), QString());

        // The test demands "1" itself, with `this` as the owner of the demand, so the entry only
        // has to read the guide.
        guide.setDemand(this, ProgrammeGuide::Priority::Playing, {"1"});
        // Two programmes: 19:50 to 20:05, then 20:05 to 20:35, with the clock at 20:00.
        scope.guides.answer("1", GuideListings{programme("Telediario", kT0 - 10 * kMin, kT0 + 5 * kMin),
                                               programme("El tiempo", kT0 + 5 * kMin, kT0 + 35 * kMin)});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(entry.title(), QString("Telediario"));
        QCOMPARE(entry.nowLine(), QString("Ahora: Telediario"));
        QCOMPARE(entry.timeRange(), QString::fromUtf8("19:50–20:05"));
        // At 20:00, ten of the fifteen minutes from 19:50 to 20:05 have passed.
        QCOMPARE(entry.progress(), qreal(10) / 15);
        QCOMPARE(entry.nextLine(), QString::fromUtf8("Después: El tiempo 20:05"));

        // The programme ends: the next one is on without any request.
        scope.scheduler.advance(5 * kMin);
        // Five minutes on, the clock reads 20:05, the end of the first programme, and the entry
        // has moved to the second without any new answer.
        QCOMPARE(entry.title(), QString("El tiempo"));
        QCOMPARE(entry.timeRange(), QString::fromUtf8("20:05–20:35"));
        QCOMPARE(entry.progress(), qreal(0));
        // The listing has no third programme, so nothing follows "El tiempo".
        QVERIFY(!entry.hasNext());
        QCOMPARE(entry.nextLine(), QString());
    }

    void progressMovesWhenTracked()
    {
        TestScope scope(kTestServer);
        ProgrammeGuide &guide = scope.read(programmeGuideProvider);
        guide.setDemand(this, ProgrammeGuide::Priority::Playing, {"1"});
        scope.guides.answer("1", GuideListings{programme("Cine", kT0, kT0 + 100 * kMin)});
        GuideEntry still, tracking;
        for (GuideEntry *e : {&still, &tracking}) {
            e->setProviders(&scope.providers);
            e->setStreamId("1");
        }
        // Only this entry follows the clock; still keeps the progress it had when it was set up,
        // 0.
        tracking.setTracksProgress(true);
        scope.scheduler.advance(GuideEntry::kProgressTickMs);
        QCOMPARE(still.progress(), qreal(0));
        // One tick after the programme's start, out of 100 minutes.
        QCOMPARE(tracking.progress(), qreal(GuideEntry::kProgressTickMs) / (100 * kMin));
    }

    void noGuideShowsNothing()
    {
        TestScope scope(kTestServer);
        ProgrammeGuide &guide = scope.read(programmeGuideProvider);
        guide.setDemand(this, ProgrammeGuide::Priority::Playing, {"1"});
        // An empty listing: the channel has a guide answer but no programmes.
        scope.guides.answer("1", GuideListings{});
        GuideEntry entry;
        entry.setProviders(&scope.providers);
        entry.setStreamId("1");
        QVERIFY(!entry.hasNow());
        QVERIFY(!entry.hasNext());
        // The sum of the four strings is empty only when each of them is empty.
        QCOMPARE(entry.title() + entry.timeRange() + entry.nowLine() + entry.nextLine(), QString());
    }
};

QTEST_MAIN(GuideViewsTest)
#include "tst_guide_views.moc"
