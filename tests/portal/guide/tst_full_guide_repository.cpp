// The full listing over real HTTP against the local portal: the request (the
// catalogue's rules), the portal's generated listing decoded (2 days back,
// 1 ahead, the archive flag where the channel's archive holds it), the
// short guide that stands in for it, the ways a portal fails; then the full
// guide on real time with the portal's request log: only the rows asked
// for, and the fall-back on a portal without the action.
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/secret_protection.h"
#include "portal/guide/full_guide.h"
#include "portal/guide/full_guide_repository.h"
#include "portal/session/portal_time_zone.h"
#include "portal/session/stored_session.h"
#include "support/repository_fixture.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace orvo;
using Action = FullGuideRepository::Action;

namespace {
constexpr qint64 kDay = 24LL * 3600 * 1000;
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }
} // namespace

class FullGuideRepositoryTest : public QObject, test::RepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<PortalTimeZone> zone;
    std::unique_ptr<FullGuideRepositoryImpl> repo;

    GuideFetch fetch(const QString &streamId, Action action = Action::FullListing)
    {
        GuideFetch out;
        bool finished = false;
        QObject context;
        repo->getListings(streamId, action, &context, [&](GuideFetch f) {
            finished = true;
            out = f;
        });
        if (finished)
            qWarning("answer delivered synchronously");
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished, 20000); }();
        return out;
    }

    // The guide actions in the portal's request log, as "action:stream_id".
    QStringList guideRequests() const
    {
        QStringList out;
        for (const QString &line : portal->requestLog()) {
            const QJsonObject request = QJsonDocument::fromJson(line.toUtf8()).object();
            if (request.value("path").toString() != "/player_api.php")
                continue;
            const QString query = request.value("query").toString();
            QString action, id;
            for (const QString &part : query.split('&')) {
                if (part.startsWith("action="))
                    action = part.mid(7);
                else if (part.startsWith("stream_id="))
                    id = part.mid(10);
            }
            if (action == "get_simple_data_table" || action == "get_short_epg")
                out << action + ':' + id;
        }
        return out;
    }

private slots:
    void init()
    {
        setUp();
        QVERIFY(portal->isRunning());
        test::storeSession(*prefs, *secrets, portal->baseUrl(), "demo", "demo");
        zone = std::make_unique<PortalTimeZone>(*prefs);
        repo = std::make_unique<FullGuideRepositoryImpl>(*http, *prefs, *secrets, *zone);
    }

    void cleanup()
    {
        repo.reset();
        zone.reset();
        tearDown();
    }

    void theGeneratedListing()
    {
        const qint64 t = now();
        const GuideFetch one = fetch("1");
        const qint64 after = now();
        QCOMPARE(one.outcome, GuideFetch::Outcome::Listings);
        QCOMPARE(portal->lastRequest()["query"].toString(),
                 QString("username=demo&password=demo&action=get_simple_data_table&stream_id=1"));
        // Two days back, one ahead, one after the other, Base64 decoded.
        QVERIFY(one.listings.first().startMs <= t - 2 * kDay + 4 * 60 * 1000);
        QVERIFY(one.listings.last().endMs >= t + kDay);
        for (int i = 1; i < one.listings.size(); ++i)
            QCOMPARE(one.listings[i].startMs, one.listings[i - 1].endMs);
        QVERIFY(one.listings.first().description.endsWith(" en Canal 1 Noticias."));
        // Channel 1 keeps 3 days: every programme that has ended; channel 4
        // (flags as texts) 1 day.
        for (const GuideListing &l : one.listings) {
            if (l.endMs <= t || l.endMs > after)
                QCOMPARE(l.hasArchive, l.endMs <= t);
        }
        const GuideFetch four = fetch("4");
        int archived = 0;
        for (const GuideListing &l : four.listings) {
            QVERIFY(!l.hasArchive || (l.endMs <= now() && l.startMs >= t - kDay - 60000));
            archived += l.hasArchive;
        }
        QVERIFY(archived > 100);
        // Channel 3 keeps none; channel 2 has no guide.
        for (const GuideListing &l : fetch("3").listings)
            QVERIFY(!l.hasArchive);
        QVERIFY(fetch("2").listings.isEmpty());
        // The zone the answers show is learnt (Madrid in the portal's season).
        QCOMPARE(zone->zone().offsetFromUtc(QDateTime::currentDateTimeUtc()),
                 QTimeZone("Europe/Madrid").offsetFromUtc(QDateTime::currentDateTimeUtc()));
    }

    void theShortGuideStandsIn()
    {
        const GuideFetch f = fetch("1", Action::ShortGuide);
        QCOMPARE(portal->lastRequest()["query"].toString(),
                 QString("username=demo&password=demo&action=get_short_epg&stream_id=1&limit=200"));
        QCOMPARE(f.listings.size(), 200);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("outcome");
        const int listings = int(GuideFetch::Outcome::Listings), refused = int(GuideFetch::Outcome::Refused),
                  timedOut = int(GuideFetch::Outcome::TimedOut), failed = int(GuideFetch::Outcome::Failed);
        QTest::newRow("429") << "api?action=get_simple_data_table&kind=429" << refused;
        QTest::newRow("458") << "api?action=get_simple_data_table&kind=458" << refused;
        QTest::newRow("slow") << "api?action=get_simple_data_table&kind=slow&arg=3000" << timedOut;
        QTest::newRow("503") << "api?action=get_simple_data_table&kind=503" << failed;
        QTest::newRow("malformed JSON") << "api?action=get_simple_data_table&kind=malformed" << failed;
        QTest::newRow("nested too deep") << "api?action=get_simple_data_table&kind=deep" << failed;
        QTest::newRow("larger than a listing can be") << "api?action=get_simple_data_table&kind=huge&arg=40M,badjson"
                                                      << failed;
        QTest::newRow("HTML page: nothing") << "api?action=get_simple_data_table&kind=html" << listings;
    }
    void failures()
    {
        QFETCH(QString, control);
        QFETCH(int, outcome);
        QVERIFY(portal->control(control));
        repo->setTimeoutMs(500);
        QElapsedTimer t;
        t.start();
        const GuideFetch f = fetch("1");
        QCOMPARE(int(f.outcome), outcome);
        QVERIFY(f.listings.isEmpty());
        QVERIFY2(t.elapsed() < 5000, "a guide request must end quickly");
    }

    // On real time: three rows in view are asked for, nothing else; on a
    // portal that answers the action with an error page, the short guide
    // takes its place for them.
    void onlyTheRowsInViewThenTheFallBack_data()
    {
        QTest::addColumn<bool>("withAction");
        QTest::newRow("a portal with the full listing") << true;
        QTest::newRow("a portal without it") << false;
    }
    void onlyTheRowsInViewThenTheFallBack()
    {
        QFETCH(bool, withAction);
        if (!withAction)
            QVERIFY(portal->respond("get_simple_data_table", 404, "text/html", "<h1>Not Found</h1>"));
        QtScheduler scheduler;
        GuideRequestQueue queue(scheduler);
        FullGuide guide(*repo, queue, nullptr, [this] { return zone->zone(); }, &now,
                        [this] { return stored_session::accountKey(*prefs); });
        int changes = 0;
        connect(&guide, &FullGuide::listingsChanged, this, [&](const QString &) { ++changes; });
        const char *grid = "grid";
        guide.setDemand(grid, FullGuide::Priority::Visible, {"1", "4", "7"});
        QTRY_VERIFY_WITH_TIMEOUT(guide.availability("1") == FullGuide::Availability::Loaded
                                     && guide.availability("4") == FullGuide::Availability::Loaded
                                     && guide.availability("7") == FullGuide::Availability::Loaded
                                     && queue.inFlightCount() == 0,
                                 20000);
        QVERIFY(changes >= 3);
        const qint64 t = now();
        QVERIFY(!guide.listings("1", t - 3600000, t + 3600000).isEmpty());
        // The rows asked for, in whatever order the queue sent them.
        QStringList requests = guideRequests();
        requests.sort();
        if (withAction) {
            QCOMPARE(requests, (QStringList{"get_simple_data_table:1", "get_simple_data_table:4",
                                            "get_simple_data_table:7"}));
            QVERIFY(!guide.listings("1", t - kDay, t - kDay + 3600000).isEmpty());
        } else {
            QCOMPARE(requests, (QStringList{"get_short_epg:1", "get_short_epg:4", "get_short_epg:7",
                                            "get_simple_data_table:1", "get_simple_data_table:4",
                                            "get_simple_data_table:7"}));
            QVERIFY(guide.usesShortGuide());
        }
    }
};

QTEST_GUILESS_MAIN(FullGuideRepositoryTest)
#include "tst_full_guide_repository.moc"
