// Every channel of the portal, over real HTTP against the local portal: the
// numbers its channels carry (numbers and texts, a duplicate, absent and
// null ones) and the numbering of the rest, the look-up of a typed number,
// category names, and the list kept for the session: fetched once, dropped
// by clear() and by a new session, a failed fetch asked again later.
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/secret_protection.h"
#include "portal/catalogue/all_channels_catalogue.h"
#include "portal/catalogue/live_repository_impl.h"
#include "portal/login/auth_repository_impl.h"
#include "portal/session/session_keys.h"
#include "support/repository_fixture.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace orvo;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

using Snapshot = AllChannelsCatalogue::Snapshot;

// A channel list with these numbers (0: none), identifiers "1", "2", ...
LiveStreamList numbered(const QList<int> &nums)
{
    LiveStreamList out;
    for (int n : nums) {
        LiveStream s;
        s.streamId = QString::number(out.size() + 1);
        if (n > 0)
            s.num = n;
        out.append(s);
    }
    return out;
}

} // namespace

class TestAllChannels : public QObject, test::RepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<LiveRepositoryImpl> repo;
    ManualScheduler clock;
    std::unique_ptr<AllChannelsCatalogue> catalogue;

    LoadResult<Snapshot> load()
    {
        std::optional<LoadResult<Snapshot>> out;
        QObject context;
        catalogue->load(&context, [&](LoadResult<Snapshot> r) { out = std::move(r); });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 20000); }();
        return out.value_or(LoadResult<Snapshot>(std::make_shared<AllChannels>(), LoadError::MalformedAnswer, QStringLiteral("no answer")));
    }

    LiveStreamList category(const QString &id)
    {
        std::optional<LiveStreamList> out;
        QObject context;
        repo->getLiveStreams(id, &context, [&](LoadResult<LiveStreamList> r) { out = std::move(r.value); });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 20000); }();
        return out.value_or(LiveStreamList());
    }

    // get_live_streams requests the portal has seen, and their queries.
    QStringList channelRequests() const
    {
        QStringList out;
        for (const QString &line : portal->requestLog()) {
            const QJsonObject request = QJsonDocument::fromJson(line.toUtf8()).object();
            const QString query = request[QStringLiteral("query")].toString();
            if (request[QStringLiteral("path")] == QStringLiteral("/player_api.php")
                && query.contains(QStringLiteral("action=get_live_streams")))
                out << query;
        }
        return out;
    }

private slots:
    void init()
    {
        setUp();
        QVERIFY(portal->isRunning());
        test::storeSession(*prefs, *secrets, portal->baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"));
        repo = std::make_unique<LiveRepositoryImpl>(*http, *prefs, *secrets);
        catalogue = std::make_unique<AllChannelsCatalogue>(*repo, *prefs, clock);
    }

    void cleanup()
    {
        catalogue.reset();
        repo.reset();
        tearDown();
    }

    // The numbering rules on their own: the portal's numbers first; a
    // channel without one takes its position unless a portal number holds
    // it; a duplicate goes to the first channel that carries it.
    void numbering_data()
    {
        QTest::addColumn<QList<int>>("nums"); // 0: the portal gives none
        QTest::addColumn<QList<int>>("expected"); // each channel's number, 0: none
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("reached"); // the position reached, -1: none
        QTest::newRow("all numbered") << QList<int>{101, 102, 103} << QList<int>{101, 102, 103} << 102 << 1;
        QTest::newRow("none numbered: positions") << QList<int>{0, 0, 0} << QList<int>{1, 2, 3} << 3 << 2;
        QTest::newRow("a position free") << QList<int>{5, 0, 7} << QList<int>{5, 2, 7} << 2 << 1;
        QTest::newRow("a position another channel's number")
            << QList<int>{2, 0, 9} << QList<int>{2, 0, 9} << 2 << 0;
        QTest::newRow("a duplicate reaches the first") << QList<int>{4, 4, 0} << QList<int>{4, 4, 3} << 4 << 0;
        QTest::newRow("unknown number") << QList<int>{1, 2} << QList<int>{1, 2} << 3 << -1;
        QTest::newRow("nothing") << QList<int>{} << QList<int>{} << 1 << -1;
    }

    void numbering()
    {
        QFETCH(QList<int>, nums);
        QFETCH(QList<int>, expected);
        QFETCH(int, typed);
        QFETCH(int, reached);
        const ChannelNumbers numbers(numbered(nums));
        QList<int> got;
        for (qsizetype i = 0; i < nums.size(); ++i)
            got << numbers.numberAt(i).value_or(0);
        QCOMPARE(got, expected);
        QCOMPARE(numbers.indexOf(typed), qsizetype(reached));
    }

    // The generated portal's numbers arrive as they are sent: numbers and
    // texts read alike, channel 6 repeats channel 5's number, 9 has none
    // (its position, 9, is free), 10 has null (its position is channel
    // 12's number "10", so it has none).
    void portalNumbersAndFields()
    {
        const LoadResult<Snapshot> r = load();
        QVERIFY(r.ok());
        const AllChannels &all = *r.value;
        QCOMPARE(all.size(), 12);
        QList<int> portalNums;
        QList<int> numbers;
        for (const LiveStream &s : all.channels()) {
            portalNums << s.num.value_or(0);
            numbers << all.numberOf(s).value_or(0);
        }
        QCOMPARE(portalNums, (QList<int>{1, 2, 3, 4, 5, 5, 7, 8, 0, 0, 11, 10}));
        QCOMPARE(numbers, (QList<int>{1, 2, 3, 4, 5, 5, 7, 8, 9, 0, 11, 10}));
        // The other fields, in the forms the portal uses.
        const LiveStream &first = all.channels()[0];
        QCOMPARE(first.epgChannelId, QStringLiteral("canal1.es"));
        QCOMPARE(first.categoryId, QStringLiteral("1"));
        QVERIFY(first.hasArchive);
        QCOMPARE(first.archiveDays, 3);
        const LiveStream &fourth = all.channels()[3];
        QVERIFY(fourth.hasArchive);                // "1"
        QCOMPARE(fourth.archiveDays, 1);           // "1"
        const LiveStream &fifth = all.channels()[4];
        QCOMPARE(fifth.epgChannelId, QString()); // null
        QVERIFY(!fifth.hasArchive);
        QVERIFY(!all.channels()[1].hasArchive);
        QCOMPARE(all.channels()[1].archiveDays, 0);
        // Category names, for result cards.
        QCOMPARE(all.categoryName(QStringLiteral("2")), QStringLiteral("Deportes"));
        QCOMPARE(all.categoryName(QStringLiteral("99")), QString());
        // One request, without a category.
        QCOMPARE(channelRequests().size(), 1);
        QVERIFY(!channelRequests().first().contains(QStringLiteral("category_id")));
    }

    // A typed number reaches a channel of the list in view first, then one
    // of every channel. Category 1 holds channels 1, 4, 7 and 10, category 3
    // holds 3, 6, 9 and 12.
    void typedNumber_data()
    {
        QTest::addColumn<QString>("inView");
        QTest::addColumn<int>("typed");
        QTest::addColumn<QString>("streamId"); // empty: none
        QTest::newRow("the duplicate in view") << "3" << 5 << "6";
        QTest::newRow("the duplicate elsewhere: the first") << "1" << 5 << "5";
        QTest::newRow("a position in view") << "3" << 9 << "9";
        QTest::newRow("a position taken: the portal's number wins") << "1" << 10 << "12";
        QTest::newRow("nothing in view") << "" << 7 << "7";
        QTest::newRow("a channel numbered otherwise") << "3" << 12 << "";
        QTest::newRow("a number nobody has") << "" << 6 << "";
    }

    void typedNumber()
    {
        QFETCH(QString, inView);
        QFETCH(int, typed);
        QFETCH(QString, streamId);
        const LiveStreamList view = inView.isEmpty() ? LiveStreamList() : category(inView);
        std::optional<std::optional<LiveStream>> out;
        QObject context;
        catalogue->findChannelNumbered(typed, view, &context, [&](std::optional<LiveStream> s) { out = s; });
        QVERIFY(!out.has_value()); // never synchronous
        QTRY_VERIFY_WITH_TIMEOUT(out.has_value(), 20000);
        QCOMPARE(out->has_value() ? (*out)->streamId : QString(), streamId);
    }

    // A number that a channel in view carries is found without fetching
    // every channel.
    void numberInViewNeedsNoFetch()
    {
        const LiveStreamList view = category(QStringLiteral("2"));
        const qsizetype before = channelRequests().size();
        std::optional<LiveStream> found;
        QObject context;
        catalogue->findChannelNumbered(8, view, &context, [&](std::optional<LiveStream> s) { found = s; });
        QTRY_VERIFY(found.has_value());
        QCOMPARE(found->streamId, QStringLiteral("8"));
        QCOMPARE(channelRequests().size(), before);
        QVERIFY(!catalogue->current());
    }

    // Fetched once for the session, whoever asks meanwhile.
    void keptForTheSession()
    {
        Snapshot a, b;
        QObject context;
        catalogue->load(&context, [&](LoadResult<Snapshot> r) { a = r.value; });
        catalogue->load(&context, [&](LoadResult<Snapshot> r) { b = r.value; });
        QVERIFY(catalogue->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(a && b, 20000);
        QCOMPARE(a, b);
        QCOMPARE(load().value, a);
        QCOMPARE(catalogue->current(), a);
        QCOMPARE(channelRequests().size(), 1);
    }

    // "Actualizar", a logout, a new login (even to the same account) and
    // another account each mean a new fetch.
    void droppedByRefreshAndNewSessions()
    {
        const Snapshot first = load().value;
        catalogue->clear();
        QVERIFY(!catalogue->current());
        const Snapshot refreshed = load().value;
        QVERIFY(refreshed != first);
        QCOMPARE(channelRequests().size(), 2);

        AuthRepositoryImpl auth(*http, *prefs, *secrets);
        bool done = false;
        QObject context;
        auth.logout(&context, [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!catalogue->current());
        std::optional<bool> loggedIn;
        auth.login(QStringLiteral("Mi Lista"), portal->baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"),
                   &context, [&](const LoginResult &result) { loggedIn = result.ok(); });
        QTRY_VERIFY_WITH_TIMEOUT(loggedIn.has_value(), 20000);
        QVERIFY(*loggedIn);
        QVERIFY(!catalogue->current());
        QCOMPARE(load().value->size(), 12);
        QCOMPARE(channelRequests().size(), 3);

        prefs->setString(QLatin1String(keys::kAuthUsername), QStringLiteral("otro"));
        QVERIFY(!catalogue->current());
        QCOMPARE(load().value->size(), 0); // the portal does not know that user
        QCOMPARE(channelRequests().size(), 4);
    }

    // A clear() while the list is on its way fetches it again for whoever
    // waits; the answer on its way is dropped.
    void clearedWhileLoading()
    {
        QVERIFY(portal->control(QStringLiteral("api?action=get_live_streams&kind=slow&arg=300")));
        Snapshot got;
        QObject context;
        catalogue->load(&context, [&](LoadResult<Snapshot> r) { got = r.value; });
        catalogue->clear();
        QVERIFY(catalogue->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(got, 20000);
        QCOMPARE(got->size(), 12);
        QCOMPARE(channelRequests().size(), 2);
        QCOMPARE(catalogue->current(), got);
    }

    // A fetch that gave nothing is handed out, and asked for again only
    // after a while: not on every keystroke.
    void failedFetchIsRetriedLater()
    {
        QVERIFY(portal->control(QStringLiteral("api?action=get_live_streams&kind=503")));
        QCOMPARE(load().value->size(), 0);
        QVERIFY(portal->control(QStringLiteral("api?action=get_live_streams&kind=none")));
        QCOMPARE(load().value->size(), 0);
        QCOMPARE(channelRequests().size(), 1);
        clock.advance(AllChannelsCatalogue::kRetryAfterMs);
        QCOMPARE(load().value->size(), 12);
        QCOMPARE(channelRequests().size(), 2);
    }

    // A malformed logo fails the list as it fails a category's.
    void refusedAnswerCarriesTheError()
    {
        QVERIFY(portal->respond(QStringLiteral("get_live_streams"), 200, QStringLiteral("application/json"),
                                R"([{"stream_id":1,"stream_icon":7}])"));
        const LoadResult<Snapshot> r = load();
        QVERIFY(!r.ok());
        QVERIFY(r.value && r.value->isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAllChannels)
#include "tst_all_channels.moc"
