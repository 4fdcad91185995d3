// What the guide screen asks the portal for, read from the local portal's
// request log (real HTTP): the full listing only of the rows in view, only
// once scrolling has stopped (1,000 rows scrolled through ask for nothing on
// the way), and nothing more for a while after the portal answers 429.
#include "core/platform/http_client.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "features/guide/presentation/screens/guide_screen_state.h"
#include "portal/guide/full_guide_repository.h"
#include "portal/guide/guide_request_queue.h"
#include "portal/portal_providers.h"
#include "portal/session/portal_time_zone.h"
#include "shared/guide_interest.h"
#include "support/test_scope.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>
#include <QtTest>

using namespace orvo;
using namespace orvo::test;

namespace {

// The channels whose full listing the portal was asked for, in order.
QStringList listingRequests(const FakePortal &portal)
{
    QStringList ids;
    for (const QString &line : portal.requestLog()) {
        const QJsonObject request = QJsonDocument::fromJson(line.toUtf8()).object();
        const QUrlQuery query(request.value("query").toString());
        // (Control requests name the action too.)
        if (request.value("path").toString().endsWith("player_api.php")
            && query.queryItemValue("action") == "get_simple_data_table")
            ids << query.queryItemValue("stream_id");
    }
    return ids;
}

QSet<QString> asSet(const QStringList &ids) { return QSet<QString>(ids.begin(), ids.end()); }

// Lets real time pass (the HTTP client's) without moving the manual clock.
void settleNetwork(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

class GuideRequestsTest : public QObject
{
    Q_OBJECT

private slots:
    void onlyRowsInViewOnceScrollingStops()
    {
        FakePortal portal({"--password", TestScope::kPassword, "--generate", "1200", "--categories", "1"});
        QVERIFY(portal.isRunning());
        TestScope scope(portal.baseUrl());
        // The real repository over HTTP, in place of the scope's fake.
        FullGuideRepositoryImpl repository(scope.read(httpClientProvider), *scope.prefs,
                                           scope.read(secretProtectionProvider), scope.read(portalTimeZoneProvider));
        scope.use<FullGuideRepository>(fullGuideRepositoryProvider, repository);

        GuideScreenState guide;
        scope.install(guide);
        const LiveStreamList channels = TestScope::channels(1200);
        guide.start(TestScope::args(channels.first(), channels));

        // The view's interest in its rows, as GuideScreen.qml has it.
        GuideInterest rows;
        rows.setProviders(&scope.providers);
        rows.setKind(GuideInterest::Kind::FullListings);
        const int shown = 10;

        // Scrolling down 1,000 rows, a row every 50 ms: nothing is asked.
        for (int first = 0; first <= 1000; ++first) {
            rows.showRows(guide.channels(), first, first + shown - 1);
            scope.scheduler.advance(50);
        }
        settleNetwork(300);
        QCOMPARE(listingRequests(portal), QStringList{});

        // Stopped on rows 1001..1010: those, and only those.
        scope.scheduler.advance(GuideInterest::kDefaultSettleMs);
        QStringList expected;
        for (int i = 1001; i <= 1000 + shown; ++i)
            expected << QString::number(i);
        QTRY_COMPARE_WITH_TIMEOUT(asSet(listingRequests(portal)), asSet(expected), 20000);
        QCOMPARE(listingRequests(portal).size(), shown);

        // The portal turns to 429: the first answer pauses every request.
        QVERIFY(portal.control("api?action=get_simple_data_table&kind=429"));
        rows.showRows(guide.channels(), 500, 500 + shown - 1);
        scope.scheduler.advance(GuideInterest::kDefaultSettleMs);
        QTRY_VERIFY_WITH_TIMEOUT(listingRequests(portal).size() > shown, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(scope.read(guideRequestQueueProvider).isPaused(), 20000);
        settleNetwork(500);
        const int atPause = int(listingRequests(portal).size());
        QVERIFY2(atPause <= shown + 2, "more than the two in flight went out after the 429");
        scope.scheduler.advance(GuideRequestQueue::kPauseMs / 2);
        settleNetwork(300);
        QCOMPARE(int(listingRequests(portal).size()), atPause);
        // After the pause the rows in view are asked for again.
        QVERIFY(portal.control("api?action=get_simple_data_table&kind=none"));
        scope.scheduler.advance(GuideRequestQueue::kPauseMs);
        QTRY_VERIFY_WITH_TIMEOUT(int(listingRequests(portal).size()) > atPause, 20000);
        for (const QString &id : listingRequests(portal).mid(shown))
            QVERIFY2(id.toInt() >= 500 && id.toInt() < 500 + shown, qPrintable(listingRequests(portal).join(' ')));
    }
};

QTEST_GUILESS_MAIN(GuideRequestsTest)
#include "tst_guide_requests.moc"
