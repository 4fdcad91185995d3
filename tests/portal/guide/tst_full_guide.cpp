// The full guide's cache and request discipline on the manual clock, with a
// repository whose answers the test gives: only demanded rows are asked
// for, two at a time together with the short guide, the shared pause and
// stream-open hold; answers valid until the portal's day changes (six hours
// at most); the fall-back to the short guide; and the files kept between
// runs in a temporary HOME (private, and ignored when unusable).
#include "core/platform/scheduler.h"
#include "portal/guide/full_guide.h"
#include "portal/guide/full_guide_cache.h"
#include "portal/guide/programme_guide.h"
#include "support/fake_guide.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace orvo;
using namespace orvo::test;

namespace {

constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kHour = 60 * kMin;
// 2026-12-16 20:00:00 UTC: 21:00 in Madrid, whose day ends 3 h later.
constexpr qint64 kT0 = 1797451200LL * 1000;
constexpr qint64 kForever = 1LL << 62;
using Action = FullGuideRepository::Action;

struct Fixture {
    ManualScheduler scheduler;
    qint64 origin = scheduler.nowMs();
    qint64 startMs = kT0;
    QString session = QStringLiteral("http://a\nuser");
    QTimeZone zone{"Europe/Madrid"};
    GuideRequestQueue queue{scheduler};
    FakeFullGuideRepository repo;
    FakeGuideRepository shortRepo;
    std::unique_ptr<FullGuide> guide;
    const char *grid = "grid";

    explicit Fixture(const QString &diskRoot = {}) { start(diskRoot); }

    // A new run of the guide (the same queue, clock and session).
    void start(const QString &diskRoot = {})
    {
        guide.reset();
        guide = std::make_unique<FullGuide>(
            repo, queue, diskRoot.isEmpty() ? nullptr : std::make_unique<FullGuideCache>(diskRoot),
            [this] { return zone; }, [this] { return wall(); }, [this] { return session; });
    }
    qint64 wall() const { return startMs + scheduler.nowMs() - origin; }
    void advance(qint64 ms) { scheduler.advance(ms); }
    void demand(const QStringList &ids, FullGuide::Priority priority = FullGuide::Priority::Visible)
    {
        guide->setDemand(grid, priority, ids);
    }
    GuideListings day() const
    {
        return {programme("Ayer", kT0 - 20 * kHour, kT0 - 19 * kHour), programme("Ahora", kT0 - 10 * kMin, kT0 + 20 * kMin),
                programme("Luego", kT0 + 20 * kMin, kT0 + 2 * kHour)};
    }
    QStringList titles(const QString &id, qint64 from = 0, qint64 to = kForever) const
    {
        QStringList out;
        for (const GuideListing &l : guide->listings(id, from, to))
            out << l.title;
        return out;
    }
};

// The permission bits of a file as an octal mode (0600).
int modeOf(const QString &path)
{
    const int p = int(QFileInfo(path).permissions());
    return ((p >> 12) & 7) * 0100 + ((p >> 4) & 7) * 010 + (p & 7);
}

QStringList ids(int from, int to) { return numberedIds(from, to); }

} // namespace

class FullGuideTest : public QObject
{
    Q_OBJECT

private slots:
    // --- What is asked for ------------------------------------------------

    void onlyDemandedRowsTwoAtATimeFocusedFirst()
    {
        Fixture f;
        f.demand(ids(1, 6));
        f.guide->setDemand("focus", FullGuide::Priority::Focused, {"5"});
        QCOMPARE(f.repo.openIds(), (QStringList{"1", "2"}));
        QCOMPARE(f.guide->availability("1"), FullGuide::Availability::Loading);
        QCOMPARE(f.guide->availability("3"), FullGuide::Availability::NotAsked);
        while (f.repo.openCount() > 0)
            f.repo.answer(f.repo.openIds().first(), f.day());
        QCOMPARE(f.repo.requestedIds(), (QStringList{"1", "2", "5", "3", "4", "6"}));
        for (const auto &r : f.repo.requests)
            QCOMPARE(r.action, Action::FullListing);

        // Scrolled on: the rows left behind are not asked for again, known
        // ones not at all.
        f.demand(QStringList{"6", "7"});
        QCOMPARE(f.repo.openIds(), QStringList{"7"});
    }

    void listingsBetweenTwoTimes_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("the two hours around now") << kT0 - kHour << kT0 + kHour << QStringList{"Ahora", "Luego"};
        QTest::newRow("yesterday") << kT0 - 24 * kHour << kT0 - 18 * kHour << QStringList{"Ayer"};
        QTest::newRow("touching ends are outside") << kT0 - 19 * kHour << kT0 - 10 * kMin << QStringList{};
        QTest::newRow("inside one programme") << kT0 << kT0 + kMin << QStringList{"Ahora"};
        QTest::newRow("an empty span") << kT0 << kT0 << QStringList{};
    }
    void listingsBetweenTwoTimes()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QStringList, titles);
        Fixture f;
        f.demand({"1"});
        QVERIFY(f.repo.answer("1", f.day()));
        QCOMPARE(f.titles("1", from, to), titles);
        QCOMPARE(f.guide->availability("1"), FullGuide::Availability::Loaded);
    }

    // The short and the full guide ask through one queue: two requests at
    // most between them, one pause, one hold for stream opens.
    void oneDisciplineForBothGuides()
    {
        LogCapture log;
        Fixture f;
        ProgrammeGuide nowNext(f.shortRepo, f.queue, [&f] { return f.wall(); });
        f.demand({"1", "2"});
        nowNext.setDemand("home", ProgrammeGuide::Priority::Playing, {"9"});
        QCOMPARE(f.repo.openCount() + f.shortRepo.openCount(), 2);
        QCOMPARE(f.queue.inFlightCount(), 2);

        GuideFetch refused;
        refused.outcome = GuideFetch::Outcome::Refused;
        refused.status = 429;
        QVERIFY(f.repo.answer("1", refused));
        QVERIFY(f.queue.isPaused() && nowNext.isPaused());
        QVERIFY(f.repo.answer("2", refused));
        QCOMPARE(log.lines(), QStringList{QString::fromUtf8("⚠️ Guía de programación en pausa 60 s: HTTP 429")});
        f.advance(GuideRequestQueue::kPauseMs);
        // The playing channel's now and next goes first, then the rows.
        QCOMPARE(f.shortRepo.openIds(), QStringList{"9"});
        QCOMPARE(f.repo.openIds(), QStringList{"1"});

        f.queue.holdForStreamOpen("player");
        QCOMPARE(f.repo.openCount() + f.shortRepo.openCount(), 0);
        f.queue.releaseStreamOpen("player");
        QCOMPARE(f.repo.openCount() + f.shortRepo.openCount(), 2);
    }

    // --- How long an answer is kept -----------------------------------------

    void validUntilTheDayChangesSixHoursAtMost_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<qint64>("fetched");
        QTest::addColumn<qint64>("validFor");
        QTest::newRow("Madrid 21:00: until midnight there") << "Europe/Madrid" << kT0 << 3 * kHour;
        QTest::newRow("UTC 20:00: until midnight UTC") << "UTC" << kT0 << 4 * kHour;
        QTest::newRow("Madrid 06:00: six hours") << "Europe/Madrid" << kT0 - 15 * kHour << 6 * kHour;
        QTest::newRow("Madrid 23:59") << "Europe/Madrid" << kT0 + 2 * kHour + 59 * kMin << kMin;
        QTest::newRow("Kolkata 01:30: six hours") << "Asia/Kolkata" << kT0 << 6 * kHour;
    }
    void validUntilTheDayChangesSixHoursAtMost()
    {
        QFETCH(QString, zone);
        QFETCH(qint64, fetched);
        QFETCH(qint64, validFor);
        QCOMPARE(FullGuide::validUntilMs(fetched, QTimeZone(zone.toUtf8())) - fetched, validFor);

        // And the guide asks again exactly then, for a row still in view.
        Fixture f;
        f.zone = QTimeZone(zone.toUtf8());
        f.startMs = fetched;
        f.demand({"1"});
        QVERIFY(f.repo.answer("1", f.day()));
        f.advance(validFor - 1);
        QCOMPARE(f.repo.requests.size(), 1);
        f.advance(1);
        QCOMPARE(f.repo.openIds(), QStringList{"1"});
        // What was known stays shown meanwhile.
        QCOMPARE(f.titles("1").size(), 3);
    }

    void aFailedRequestIsRepeatedAfterTwoMinutes()
    {
        Fixture f;
        f.demand({"1"});
        GuideFetch failed;
        QVERIFY(f.repo.answer("1", failed));
        QCOMPARE(f.guide->availability("1"), FullGuide::Availability::Failed);
        f.advance(FullGuide::kFailureRetryMs - 1);
        QCOMPARE(f.repo.requests.size(), 1);
        f.advance(1);
        QCOMPARE(f.repo.openIds(), QStringList{"1"});
    }

    void anotherAccountStartsAfresh()
    {
        Fixture f;
        f.demand({"1"});
        QVERIFY(f.repo.answer("1", f.day()));
        f.session = QStringLiteral("http://b\nother");
        f.demand({"1"});
        QVERIFY(f.titles("1").isEmpty());
        QCOMPARE(f.repo.openIds(), QStringList{"1"});
    }

    // --- Portals without the full listing -------------------------------------

    void fallsBackToTheShortGuide()
    {
        LogCapture log;
        Fixture f;
        f.demand(ids(1, 4));
        QVERIFY(f.repo.answer("1", GuideListings{}));
        GuideFetch failed;
        QVERIFY(f.repo.answer("2", failed));
        QVERIFY(!f.guide->usesShortGuide());
        QVERIFY(f.repo.answer("3", GuideListings{}));
        QVERIFY(f.guide->usesShortGuide());
        QCOMPARE(log.lines(), QStringList{QString::fromUtf8("⚠️ El portal no da la guía completa: se usa la guía breve")});
        // The rows answered with nothing are asked again, the other way;
        // so is every row from now on.
        while (f.repo.openCount() > 0)
            f.repo.answer(f.repo.openIds().first(), f.day());
        QStringList shortAsked;
        for (const auto &r : f.repo.requests) {
            if (r.action == Action::ShortGuide)
                shortAsked << r.streamId;
        }
        QCOMPARE(shortAsked, (QStringList{"1", "2", "3"}));
        QCOMPARE(f.titles("1").size(), 3);
    }

    void oneChannelWithListingsKeepsTheFullListing()
    {
        Fixture f;
        f.demand(ids(1, 6));
        QVERIFY(f.repo.answer("1", f.day()));
        while (f.repo.openCount() > 0)
            f.repo.answer(f.repo.openIds().first(), GuideListings{});
        QVERIFY(!f.guide->usesShortGuide());
        QCOMPARE(f.repo.requestedIds(), ids(1, 6));
    }

    // --- Kept on disk -----------------------------------------------------------

    void keptOnDiskForTheNextRun()
    {
        TempHome home;
        const QString root = home.path() + "/cache/guide";
        Fixture f(root);
        f.demand({"1"});
        // Nothing on disk yet: asked for once the disk has said so.
        QTRY_COMPARE(f.repo.openIds(), QStringList{"1"});
        QVERIFY(f.repo.answer("1", f.day()));
        const QString file = FullGuideCache(root).filePath(f.session, "1");
        QTRY_VERIFY(QFileInfo::exists(file));
        QCOMPARE(modeOf(file), 0600);
        for (QString folder = QFileInfo(file).path(); folder.startsWith(root); folder = QFileInfo(folder).path())
            QCOMPARE(modeOf(folder), 0700);

        // The next run an hour later shows it without asking the portal.
        f.advance(kHour);
        f.start(root);
        f.demand({"1"});
        QCOMPARE(f.guide->availability("1"), FullGuide::Availability::Loading);
        QTRY_COMPARE(f.titles("1").size(), 3);
        QCOMPARE(f.repo.requests.size(), 1);

        // After the portal's day has changed it is asked for again.
        f.advance(3 * kHour);
        f.start(root);
        f.demand({"1"});
        QTRY_COMPARE(f.repo.openIds(), QStringList{"1"});
        QVERIFY(f.titles("1").isEmpty());

        // Another account has its own folder.
        f.session = QStringLiteral("http://b\nother");
        QVERIFY(FullGuideCache(root).filePath(f.session, "1") != file);
    }

    void unusableFilesAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A file as the guide writes it, with `listing` as its one listing.
        const auto file = [](const QByteArray &listing, const QByteArray &id = "1") {
            return "{\"format\":1,\"stream_id\":\"" + id + "\",\"fetched_ms\":" + QByteArray::number(kT0 - kMin)
                + ",\"listings\":[" + listing + "]}";
        };
        const auto listing = [](const QByteArray &title, const QByteArray &start, const QByteArray &end) {
            return "{\"title\":\"" + title + "\",\"description\":\"\",\"start_ms\":" + start + ",\"end_ms\":" + end
                + ",\"has_archive\":false}";
        };
        QTest::newRow("not JSON") << QByteArray("\x00\xff{garbage", 10);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a list") << QByteArray("[1,2,3]");
        QTest::newRow("another format") << file("").replace("\"format\":1", "\"format\":7");
        QTest::newRow("another channel's file") << file("", "2");
        QTest::newRow("times as texts") << file(listing("A", "\"1\"", "\"2\""));
        QTest::newRow("an end before the start") << file(listing("A", "5", "2"));
        QTest::newRow("a title too long") << file(listing(QByteArray(5000, 'x'), "1", "2"));
        QTest::newRow("nested far too deep") << QByteArray(100000, '[');
        QTest::newRow("fetched in the future") << file("").replace(QByteArray::number(kT0 - kMin), QByteArray::number(kT0 + kHour));
    }
    void unusableFilesAreIgnored()
    {
        QFETCH(QByteArray, content);
        TempHome home;
        const QString root = home.path() + "/cache/guide";
        Fixture f(root);
        const QString path = FullGuideCache(root).filePath(f.session, "1");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        f.demand({"1"});
        QTRY_COMPARE(f.repo.openIds(), QStringList{"1"});
        QVERIFY(f.titles("1").isEmpty());
        QVERIFY(f.repo.answer("1", f.day()));
        QCOMPARE(f.titles("1").size(), 3);
    }

    void filesRoundTrip()
    {
        FullGuideCache::Stored stored;
        stored.fetchedMs = kT0;
        stored.listings = {GuideListing{QString::fromUtf8("Ñu \"1\"\n"), QString::fromUtf8("línea\tdos"), kT0, kT0 + kMin, true},
                           GuideListing{"B", {}, kT0 + kMin, kT0 + 2 * kMin, false}};
        const QByteArray bytes = FullGuideCache::serialize("7", stored);
        const std::optional<FullGuideCache::Stored> back = FullGuideCache::parse(bytes, "7");
        QVERIFY(back);
        QCOMPARE(back->fetchedMs, kT0);
        QCOMPARE(back->listings, stored.listings);
        QVERIFY(!FullGuideCache::parse(bytes, "8"));
    }
};

QTEST_GUILESS_MAIN(FullGuideTest)
#include "tst_full_guide.moc"
