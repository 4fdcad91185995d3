// Catch-up: the two address forms (the start on the portal's clock, across
// zones and their summer-time changes; credentials with reserved characters
// encoded as in live addresses or as query values), which programmes the
// archive can play, and the check that tells a programme the archive no
// longer holds from one to ask for the other way, against the local portal.
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/session/portal_time_zone.h"
#include "portal/stream/catch_up_status_check.h"
#include "portal/stream/catch_up_url_builder.h"
#include "support/repository_fixture.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QtTest>
#include <nlohmann/json.hpp>

using namespace orvo;
using Verdict = CatchUpStatusCheck::Verdict;

namespace {
// One minute in milliseconds; `start - start % kMin` uses it to cut a start down to its whole
// minute.
constexpr qint64 kMin = 60 * 1000;
constexpr qint64 kDay = 24 * 60 * kMin;
// UTC milliseconds of a UTC date and time.
qint64 utc(const char *text)
{
    // The trailing "Z" in every argument makes the text UTC, so the result does not depend on the
    // machine's own zone.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC().toMSecsSinceEpoch();
}
} // namespace

// Table-driven checks of the static address, archive and verdict functions, plus one run against
// the fixture's local portal, which also supplies the prefs, secrets and HTTP client used here.
class CatchUpTest : public QObject, test::RepositoryFixture
{
    Q_OBJECT

private slots:
    // Each row gives a zone and a UTC start and end. The expected start is the portal's local
    // wall-clock time, and the duration is in minutes. For example, 19:30Z in Madrid in winter is
    // 20:30, and 19:30Z to 20:00Z gives 30.
    void addresses_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("path");  // after the server address
        QTest::addColumn<QString>("query"); // of the fallback, after "timeshift.php?"

        QTest::newRow("Madrid in winter: UTC+1")
            << "Europe/Madrid" << utc("2026-12-16T19:30:00Z") << utc("2026-12-16T20:00:00Z")
            << "/timeshift/demo/demo/30/2026-12-16:20-30/101.ts"
            << "username=demo&password=demo&stream=101&start=2026-12-16:20-30&duration=30";
        // 18:00Z at UTC+2 is 20:00 local, and 18:00Z to 19:45Z is 105 minutes.
        QTest::newRow("Madrid in summer: UTC+2")
            << "Europe/Madrid" << utc("2026-07-01T18:00:00Z") << utc("2026-07-01T19:45:00Z")
            << "/timeshift/demo/demo/105/2026-07-01:20-00/101.ts"
            << "username=demo&password=demo&stream=101&start=2026-07-01:20-00&duration=105";
        // 00:30Z is 01:30 CET. The duration is 60 because it comes from the UTC difference;
        // subtracting local times would give 01:30 to 03:30, which is 120.
        QTest::newRow("a programme across the change to summer time")
            << "Europe/Madrid" << utc("2026-03-29T00:30:00Z") << utc("2026-03-29T01:30:00Z")
            << "/timeshift/demo/demo/60/2026-03-29:01-30/101.ts"
            << "username=demo&password=demo&stream=101&start=2026-03-29:01-30&duration=60";
        // 01:00Z is the instant the clocks jump, so the start is already read as 03:00 summer
        // time, never 02:00.
        QTest::newRow("just after the change to summer time")
            << "Europe/Madrid" << utc("2026-03-29T01:00:00Z") << utc("2026-03-29T01:30:00Z")
            << "/timeshift/demo/demo/30/2026-03-29:03-00/101.ts"
            << "username=demo&password=demo&stream=101&start=2026-03-29:03-00&duration=30";
        // Summer time ended at 01:00Z, so 01:15Z is read at UTC+1 as 02:15, the second pass
        // through the repeated hour.
        QTest::newRow("the day summer time ends, after it")
            << "Europe/Madrid" << utc("2026-10-25T01:15:00Z") << utc("2026-10-25T01:45:00Z")
            << "/timeshift/demo/demo/30/2026-10-25:02-15/101.ts"
            << "username=demo&password=demo&stream=101&start=2026-10-25:02-15&duration=30";
        // 02:00Z minus five hours falls on the previous day, so the date in both forms moves back
        // to the 16th.
        QTest::newRow("New York, the day before: UTC-5")
            << "America/New_York" << utc("2026-12-17T02:00:00Z") << utc("2026-12-17T03:00:00Z")
            << "/timeshift/demo/demo/60/2026-12-16:21-00/101.ts"
            << "username=demo&password=demo&stream=101&start=2026-12-16:21-00&duration=60";
        // A half-hour offset carries 19:00Z past midnight to 00:30 on the 17th.
        QTest::newRow("Kolkata: UTC+5:30") << "Asia/Kolkata" << utc("2026-12-16T19:00:00Z") << utc("2026-12-16T19:30:00Z")
                                           << "/timeshift/demo/demo/30/2026-12-17:00-30/101.ts"
                                           << "username=demo&password=demo&stream=101&start=2026-12-17:00-30&duration=30";
        // The start is cut to 20:30 and the end 20:45:01 is rounded up to 20:46, giving 16 minutes
        // rather than 15.
        QTest::newRow("seconds: from the start's minute to the end rounded up")
            << "UTC" << utc("2026-12-16T20:30:15Z") << utc("2026-12-16T20:45:01Z")
            << "/timeshift/demo/demo/16/2026-12-16:20-30/101.ts"
            << "username=demo&password=demo&stream=101&start=2026-12-16:20-30&duration=16";
    }
    void addresses()
    {
        QFETCH(QString, zone);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QString, path);
        QFETCH(QString, query);
        // The zone is built from its IANA identifier, the same form the stored session holds.
        const CatchUpAddress a = CatchUpUrlBuilder::buildFor("http://tv.example:8080", "demo", "demo", "101", start, end,
                                                             QTimeZone(zone.toUtf8()));
        QCOMPARE(a.url, "http://tv.example:8080" + path);
        QCOMPARE(a.fallbackUrl, "http://tv.example:8080/streaming/timeshift.php?" + query);
        // Only the first row group with seconds changes here. 20:30:15 becomes 20:30:00, and every
        // other start is already on a whole minute.
        QCOMPARE(a.startMs, start - start % kMin);
    }

    // The same credentials are expected in two encodings. As path segments, "&", "=", "+" and ";"
    // stay literal. As query values they are percent-encoded, since there they would end or alter
    // a value: "a&b=c" becomes "a%26b%3Dc".
    void credentialsAreEncoded_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("inPath");
        QTest::addColumn<QString>("inQuery");
        QTest::newRow("reserved characters") << "us er" << "p/a?s#s%" << "us%20er/p%2Fa%3Fs%23s%25"
                                             << "username=us%20er&password=p%2Fa%3Fs%23s%25";
        QTest::newRow("query delimiters") << "a&b=c" << "x+y;z" << "a&b=c/x+y;z"
                                          << "username=a%26b%3Dc&password=x%2By%3Bz";
        QTest::newRow("non-ASCII") << QString::fromUtf8("añ") << QString::fromUtf8("ü") << "a%C3%B1/%C3%BC"
                                   << "username=a%C3%B1&password=%C3%BC";
        // Empty credentials leave two empty path segments, "timeshift///30/...", and empty query
        // values, rather than an empty address.
        QTest::newRow("empty") << "" << "" << "/" << "username=&password=";
    }
    // A fixed 30-minute programme in UTC, so only the credentials change between rows.
    void credentialsAreEncoded()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, inPath);
        QFETCH(QString, inQuery);
        const qint64 start = utc("2026-12-16T20:00:00Z");
        const CatchUpAddress a = CatchUpUrlBuilder::buildFor("http://h", user, password, "7", start, start + 30 * kMin,
                                                             QTimeZone::utc());
        QCOMPARE(a.url, "http://h/timeshift/" + inPath + "/30/2026-12-16:20-00/7.ts");
        QCOMPARE(a.fallbackUrl, "http://h/streaming/timeshift.php?" + inQuery + "&stream=7&start=2026-12-16:20-00&duration=30");
        // Whatever the credentials, the log never shows the password.
        if (!password.isEmpty()) {
            // The section after the first "/" is the encoded password segment. For the first row
            // that is "p%2Fa%3Fs%23s%25", and it must not survive masking.
            QVERIFY(!maskSecrets(a.url).contains(inPath.section('/', 1)));
            // The "&" follows because "stream=" always comes after the password in the fallback
            // query.
            QVERIFY(maskSecrets(a.fallbackUrl).contains("password=****&"));
        }
    }

    void nothingWithoutAServerOrALength()
    {
        // An empty server address gives an empty result, not an address with no host.
        QVERIFY(CatchUpUrlBuilder::buildFor("", "u", "p", "1", 0, kMin, QTimeZone::utc()).isEmpty());
        // An end equal to the start is a programme of no length, which also gives an empty result.
        QVERIFY(CatchUpUrlBuilder::buildFor("http://h", "u", "p", "1", kMin, kMin, QTimeZone::utc()).isEmpty());
    }

    // Times are in milliseconds before now; negative values lie in the future. The rows fix the
    // bounds: a programme that ended exactly now is playable. One that began exactly one day ago
    // fits an archive of one day, while one minute earlier does not.
    void playable_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<int>("days");
        QTest::addColumn<qint64>("startAgo");
        QTest::addColumn<qint64>("endAgo");
        QTest::addColumn<bool>("playable");
        QTest::newRow("ended an hour ago") << true << 3 << 90 * kMin << 60 * kMin << true;
        QTest::newRow("on now") << true << 3 << 10 * kMin << -20 * kMin << false;
        QTest::newRow("ended just now") << true << 3 << 10 * kMin << 0LL << true;
        QTest::newRow("still to come") << true << 3 << -60 * kMin << -90 * kMin << false;
        QTest::newRow("began just within the days") << true << 1 << kDay << kDay - 30 * kMin << true;
        QTest::newRow("began before the days") << true << 1 << kDay + kMin << kDay - 30 * kMin << false;
        QTest::newRow("no archive") << false << 3 << 90 * kMin << 60 * kMin << false;
        QTest::newRow("an archive of no days") << true << 0 << 90 * kMin << 60 * kMin << false;
    }
    void playable()
    {
        QFETCH(bool, archive);
        QFETCH(int, days);
        QFETCH(qint64, startAgo);
        QFETCH(qint64, endAgo);
        QFETCH(bool, playable);
        const qint64 now = utc("2026-12-16T20:00:00Z");
        // Arguments are archive flag, days, absolute start, absolute end, then now.
        QCOMPARE(CatchUpUrlBuilder::isPlayable(archive, days, now - startAgo, now - endAgo, now), playable);
    }

    // The verdict column holds the enum as an int so QTest can store it. A 404 on the first form
    // asks for the other form. A 403 on either form, or a 404 on the fallback, means gone. Any
    // other status, 200 and 500 included, goes to the usual recovery.
    void verdicts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<int>("verdict");
        QTest::newRow("404: the other form") << 404 << false << int(Verdict::TryFallback);
        QTest::newRow("403: gone") << 403 << false << int(Verdict::NoLongerAvailable);
        QTest::newRow("404 on the other form: gone") << 404 << true << int(Verdict::NoLongerAvailable);
        QTest::newRow("403 on the other form: gone") << 403 << true << int(Verdict::NoLongerAvailable);
        QTest::newRow("500: usual recovery") << 500 << false << int(Verdict::Other);
        QTest::newRow("200: usual recovery") << 200 << true << int(Verdict::Other);
    }
    void verdicts()
    {
        QFETCH(int, status);
        QFETCH(bool, fallback);
        QFETCH(int, verdict);
        QCOMPARE(int(CatchUpStatusCheck::verdictFor(status, fallback)), verdict);
    }

    // The stored session and zone make the address; the check reads the
    // local portal's status with one request, without waiting for the body.
    void againstTheLocalPortal()
    {
        // With these options the portal refuses the path form with 404 but serves the query form,
        // and allows only m3u8 for live streams. The checks below rely on both.
        setUp({"--timeshift-php-only", "--output-formats", "m3u8"});
        QVERIFY(portal->isRunning());
        // The builder takes server and credentials from this stored session, not from arguments.
        test::storeSession(*prefs, *secrets, portal->baseUrl(), "demo", "demo");
        // PortalTimeZone reads the zone from this raw JSON key, so the wall-clock times in the
        // address are Madrid's.
        prefs->setRaw("orvo_auth_time_zone", nlohmann::json{{"timezone", "Europe/Madrid"}});
        PortalTimeZone zone(*prefs);
        CatchUpUrlBuilder builder(*prefs, *secrets, zone);
        // A programme of channel 1 (3 days of archive) that ended an hour ago.
        const qint64 start = (QDateTime::currentMSecsSinceEpoch() / (4 * kMin) - 20) * 4 * kMin;
        const CatchUpAddress a = builder.build("1", start, start + 4 * kMin);
        // The "4" is the programme's length in minutes.
        QVERIFY(a.url.startsWith(portal->baseUrl() + "/timeshift/demo/demo/4/"));

        CatchUpStatusCheck check(*http);
        test::LogCapture log;
        // The context object lives only for one call, and the callback fills v. If no verdict
        // arrives within 15 seconds, the result falls back to Other.
        const auto verdictOf = [&](const QString &url, bool isFallback) {
            std::optional<Verdict> v;
            QObject context;
            check.check(url, isFallback, &context, [&](Verdict got) { v = got; });
            // QTRY_VERIFY_WITH_TIMEOUT returns on failure with no value. The immediately called
            // lambda keeps that return out of verdictOf, which must return a Verdict.
            [&] { QTRY_VERIFY_WITH_TIMEOUT(v.has_value(), 15000); }();
            return v.value_or(Verdict::Other);
        };
        QCOMPARE(verdictOf(a.url, false), Verdict::TryFallback);
        // The check sends the same User-Agent the portal logs for player requests.
        QCOMPARE(portal->lastRequest()["user_agent"].toString(), QString("IPTVSmartersPro"));
        // The other form serves it: whatever failed, it was not the archive.
        QElapsedTimer t;
        t.start();
        // The query form is served here. The timing check below shows the verdict comes from the
        // status line alone.
        QCOMPARE(verdictOf(a.fallbackUrl, true), Verdict::Other);
        QVERIFY2(t.elapsed() < 5000, "the body was waited for");
        // A programme older than the archive: gone.
        const CatchUpAddress old = builder.build("1", start - 4 * kDay, start - 4 * kDay + 4 * kMin);
        // Only the query form is asked, because this portal refuses the path form for every
        // programme.
        QCOMPARE(verdictOf(old.fallbackUrl, true), Verdict::NoLongerAvailable);
        // 403 (here, a live address of a format the account may not use).
        QCOMPARE(verdictOf(portal->streamUrl("1"), false), Verdict::NoLongerAvailable);
        // An endless stream answers 200 at once.
        QVERIFY(portal->control("mode?output_formats=ts"));
        // With ts allowed, the live address starts an endless 200 stream. The verdict must still
        // arrive, so the check cannot be reading the body.
        QCOMPARE(verdictOf(portal->streamUrl("1"), false), Verdict::Other);
        // Every log line written during the checks above is searched for the path credentials and
        // the password value.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("/demo/demo/") && !line.contains("password=demo"), qPrintable(line));
        // Called here because this test, unlike the table tests, sets up the portal itself.
        tearDown();
    }
};

// No GUI is needed, but the asynchronous checks still run on the core event loop this sets up.
QTEST_GUILESS_MAIN(CatchUpTest)
#include "tst_catch_up.moc"
