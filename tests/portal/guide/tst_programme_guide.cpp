// The programme guide's cache and request discipline, on the manual clock
// with a repository whose answers the test gives: how long an answer is
// kept, what is asked for and in which order, never more than two at a
// time, the minute's pause after a refusal or a time-out, and stream opens
// going first.
#include "core/platform/scheduler.h"
#include "portal/guide/programme_guide.h"
#include "support/fake_guide.h"
#include "support/test_support.h"

#include <QtTest>

using namespace orvo;
using namespace orvo::test;

namespace {

constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kT0 = 1797451200LL * 1000;

struct Fixture {
    ManualScheduler scheduler;
    FakeGuideRepository repo;
    qint64 origin = scheduler.nowMs();
    QString session = QStringLiteral("http://a\nuser");
    ProgrammeGuide guide{repo, scheduler, [this] { return wall(); }, [this] { return session; }};
    const char *screen = "screen";

    qint64 wall() const { return kT0 + scheduler.nowMs() - origin; }
    void advance(qint64 ms) { scheduler.advance(ms); }
    QStringList ids(int from, int to)
    {
        QStringList out;
        for (int i = from; i <= to; ++i)
            out << QString::number(i);
        return out;
    }
    QString nowTitle(const QString &id) const
    {
        const NowNext nn = guide.nowNext(id);
        return nn.now ? nn.now->title : QString();
    }
};

} // namespace

class ProgrammeGuideTest : public QObject
{
    Q_OBJECT

private slots:
    // --- The cache ----------------------------------------------------------

    void answerIsKeptUntilTheProgrammeEnds()
    {
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1"});
        QCOMPARE(f.repo.openIds(), QStringList{"1"});
        QVERIFY(f.repo.answer("1", GuideListings{programme("A", kT0 - 3 * kMin, kT0 + 7 * kMin),
                                                 programme("B", kT0 + 7 * kMin, kT0 + 40 * kMin)}));
        QCOMPARE(f.nowTitle("1"), QString("A"));
        QCOMPARE(f.guide.nowNext("1").next->title, QString("B"));

        f.advance(7 * kMin - 1);
        QCOMPARE(f.repo.requests.size(), 1);
        f.advance(1);
        // A has ended: B is on at once from what is known, and the channel
        // is asked for again.
        QCOMPARE(f.nowTitle("1"), QString("B"));
        QCOMPARE(f.repo.openIds(), QStringList{"1"});
        QCOMPARE(f.repo.requests.size(), 2);
    }

    void howLongAnAnswerIsKept_data()
    {
        QTest::addColumn<int>("kind"); // 0 listings, 1 empty, 2 failure
        QTest::addColumn<qint64>("programmeEndsIn");
        QTest::addColumn<qint64>("keptFor");
        QTest::newRow("a long programme: ten minutes at most") << 0 << 120 * kMin << 10 * kMin;
        QTest::newRow("a programme ending in a moment: half a minute") << 0 << 5000LL << 30000LL;
        QTest::newRow("no guide: ten minutes") << 1 << 0LL << 10 * kMin;
        QTest::newRow("a failed request: two minutes") << 2 << 0LL << 2 * kMin;
    }

    void howLongAnAnswerIsKept()
    {
        QFETCH(int, kind);
        QFETCH(qint64, programmeEndsIn);
        QFETCH(qint64, keptFor);
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1"});
        GuideFetch fetch;
        fetch.outcome = kind == 2 ? GuideFetch::Outcome::Failed : GuideFetch::Outcome::Listings;
        if (kind == 0)
            fetch.listings = {programme("A", kT0 - kMin, kT0 + programmeEndsIn)};
        QVERIFY(f.repo.answer("1", fetch));
        f.advance(keptFor - 1);
        QCOMPARE(f.repo.requests.size(), 1);
        f.advance(1);
        QCOMPARE(f.repo.requests.size(), 2);
    }

    // An answer for a channel nobody looks at any more is kept, but not
    // renewed: it is asked for again only when demanded.
    void expiredAnswersAreRenewedOnlyOnDemand()
    {
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1"});
        f.repo.answer("1", GuideListings{programme("A", kT0, kT0 + 5 * kMin)});
        f.guide.clearDemand(f.screen);
        f.advance(30 * kMin);
        QCOMPARE(f.repo.requests.size(), 1);
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1"});
        QCOMPARE(f.repo.requests.size(), 2);
    }

    void anotherAccountStartsAfresh()
    {
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1"});
        f.repo.answer("1", GuideListings{programme("A", kT0, kT0 + 5 * kMin)});
        QCOMPARE(f.nowTitle("1"), QString("A"));
        f.session = QStringLiteral("http://b\nother");
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1"});
        QCOMPARE(f.nowTitle("1"), QString());
        QCOMPARE(f.repo.openIds(), QStringList{"1"});
    }

    // --- What is asked for --------------------------------------------------

    void neverMoreThanTwoInFlight()
    {
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, f.ids(1, 12));
        QCOMPARE(f.repo.openIds(), (QStringList{"1", "2"}));
        f.repo.answer("2", GuideListings{});
        QCOMPARE(f.repo.openIds(), (QStringList{"1", "3"}));
        int most = 0;
        while (f.repo.openCount() > 0) {
            most = std::max(most, f.repo.openCount());
            f.repo.answer(f.repo.openIds().first(), GuideListings{});
        }
        QCOMPARE(most, 2);
        QCOMPARE(f.repo.requestedIds(), f.ids(1, 12));
        QCOMPARE(f.guide.inFlightCount(), 0);
    }

    void mostUrgentFirst()
    {
        Fixture f;
        const char *grid = "grid", *focus = "focus", *player = "player";
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"9"});
        f.repo.answer("9", GuideListings{});
        f.guide.setDemand(grid, ProgrammeGuide::Priority::Visible, f.ids(1, 5));
        f.guide.setDemand(focus, ProgrammeGuide::Priority::Focused, {"4"});
        f.guide.setDemand(player, ProgrammeGuide::Priority::Playing, {"7"});
        // Two went out for the grid as it came first; then the playing
        // channel, the focused card, and the rest of the grid in its order.
        while (f.repo.openCount() > 0)
            f.repo.answer(f.repo.openIds().first(), GuideListings{});
        QCOMPARE(f.repo.requestedIds(), (QStringList{"9", "1", "2", "7", "4", "3", "5"}));
    }

    void nothingForCardsScrolledPast()
    {
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, f.ids(1, 16));
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, f.ids(101, 116));
        while (f.repo.openCount() > 0)
            f.repo.answer(f.repo.openIds().first(), GuideListings{});
        // The two already in flight finish; nothing else of the first page.
        QCOMPARE(f.repo.requestedIds(), (QStringList{"1", "2"} + f.ids(101, 116)));
    }

    void knownChannelsAreNotAskedAgain()
    {
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1", "2"});
        f.repo.answer("1", GuideListings{programme("A", kT0, kT0 + 5 * kMin)});
        f.repo.answer("2", GuideListings{});
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"2", "1", "2"});
        f.guide.setDemand("other", ProgrammeGuide::Priority::Focused, {"1"});
        QCOMPARE(f.repo.requests.size(), 2);
    }

    // --- Refusals and time-outs ---------------------------------------------

    void pauseAfterRefusalOrTimeOut_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        QTest::newRow("429") << int(GuideFetch::Outcome::Refused) << 429
                             << QString::fromUtf8("⚠️ Guía de programación en pausa 60 s: HTTP 429");
        QTest::newRow("458") << int(GuideFetch::Outcome::Refused) << 458
                             << QString::fromUtf8("⚠️ Guía de programación en pausa 60 s: HTTP 458");
        QTest::newRow("time-out") << int(GuideFetch::Outcome::TimedOut) << 0
                                  << QString::fromUtf8("⚠️ Guía de programación en pausa 60 s: sin respuesta en 10 s");
    }

    void pauseAfterRefusalOrTimeOut()
    {
        QFETCH(int, outcome);
        QFETCH(int, status);
        QFETCH(QString, line);
        LogCapture log;
        Fixture f;
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, f.ids(1, 6));
        GuideFetch fetch;
        fetch.outcome = GuideFetch::Outcome(outcome);
        fetch.status = status;
        f.repo.answer("1", fetch);
        QVERIFY(f.guide.isPaused());
        // The other request in flight says the same: still one pause.
        f.repo.answer("2", fetch);
        QCOMPARE(log.lines(), QStringList{line});

        // Nothing goes out for a minute, whatever is demanded meanwhile.
        f.guide.setDemand("focus", ProgrammeGuide::Priority::Focused, {"9"});
        f.advance(ProgrammeGuide::kPauseMs - 1);
        QCOMPARE(f.repo.requests.size(), 2);
        f.advance(1);
        QVERIFY(!f.guide.isPaused());
        QCOMPARE(f.repo.openIds(), (QStringList{"9", "1"}));

        // No loop: each minute at most one round of two requests.
        f.repo.answer("9", fetch);
        f.repo.answer("1", fetch);
        f.advance(ProgrammeGuide::kPauseMs - 1);
        QCOMPARE(f.repo.requests.size(), 4);
        QCOMPARE(log.lines().size(), 2);
    }

    // --- Stream opens go first ----------------------------------------------

    void streamOpensGoFirst()
    {
        Fixture f;
        const char *player = "player";
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, f.ids(1, 4));
        QCOMPARE(f.repo.openCount(), 2);

        f.guide.holdForStreamOpen(player);
        // The requests in flight are abandoned at once, their connections
        // closed; nothing starts while the open runs.
        QCOMPARE(f.repo.openCount(), 0);
        QCOMPARE(f.guide.inFlightCount(), 0);
        f.guide.setDemand(player, ProgrammeGuide::Priority::Playing, {"7"});
        f.advance(5000);
        QCOMPARE(f.repo.requests.size(), 2);

        f.guide.releaseStreamOpen(player);
        QCOMPARE(f.repo.openIds(), (QStringList{"7", "1"}));
    }

    void anOpenThatNeverSettlesHoldsForAWhileOnly()
    {
        Fixture f;
        f.guide.holdForStreamOpen("player");
        f.guide.setDemand(f.screen, ProgrammeGuide::Priority::Visible, {"1"});
        f.advance(ProgrammeGuide::kMaxHoldMs - 1);
        QCOMPARE(f.repo.requests.size(), 0);
        f.advance(1);
        QCOMPARE(f.repo.openIds(), QStringList{"1"});
    }
};

QTEST_GUILESS_MAIN(ProgrammeGuideTest)
#include "tst_programme_guide.moc"
