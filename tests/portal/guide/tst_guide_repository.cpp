// The short guide over real HTTP against the local portal: the request (the
// catalogue's rules: address, parameters in order and encoded, headers),
// the portal's generated guide decoded, and every way a portal can fail.
#include "core/platform/http_client.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/catalogue/live_repository_impl.h"
#include "portal/guide/guide_repository.h"
#include "portal/login/auth_repository.h"
#include "support/key_look_ups.h"
#include "support/repository_fixture.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace orvo;

// The fixture supplies the local portal, http, prefs and secrets that each test uses; init() and
// cleanup() rebuild them for every test.
class GuideRepositoryTest : public QObject, test::RepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<GuideRepositoryImpl> repo;

    // Contains a space, &, =, #, + and a non-ASCII letter, so each needs its own encoding in the
    // query.
    const QString user = QString::fromUtf8("us er&=#+ñ");
    // Also contains %, which must be encoded too rather than passed on as an escape.
    const QString password = QString::fromUtf8("p+w&d=#1 %ñ");

    // The clock the repository is given; the short guide uses it to leave out listings that have
    // ended.
    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

    GuideFetch fetch(const QString &streamId)
    {
        GuideFetch out;
        bool finished = false;
        QObject context;
        // The context is a stack object that lives only while fetch() waits for the callback.
        repo->getShortEpg(streamId, &context, [&](GuideFetch f) {
            finished = true;
            out = f;
        });
        // The answer is expected to come later from the event loop; an early callback is only
        // reported, not failed.
        if (finished)
            qWarning("answer delivered synchronously");
        // QTRY_VERIFY returns from its function on failure, so it sits in a void lambda; fetch()
        // itself returns a value.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished, 20000); }();
        return out;
    }

    static QStringList titles(const GuideFetch &f)
    {
        QStringList out;
        for (const GuideListing &l : f.listings)
            out << l.title;
        return out;
    }

private slots:
    void init()
    {
        // The local portal is started with this user and password, so it answers a guide only when
        // both arrive intact.
        setUp({"--user", user, "--password", password});
        repo = std::make_unique<GuideRepositoryImpl>(*http, *prefs, *secrets, &GuideRepositoryTest::now);
        QVERIFY(portal->isRunning());
        // The stored address ends in "/", yet the request path must still come out as
        // "/player_api.php".
        test::storeSession(*prefs, *secrets, portal->baseUrl() + "/", user, password);
    }

    void cleanup()
    {
        repo.reset();
        tearDown();
    }

    // The portal answers a guide only to the right user and password, so a
    // filled answer shows they went out as typed.
    void requestFollowsTheCatalogueRules()
    {
        const GuideFetch f = fetch("1");
        QCOMPARE(f.outcome, GuideFetch::Outcome::Listings);
        QVERIFY(!f.listings.isEmpty());
        const QJsonObject req = portal->lastRequest();
        QCOMPARE(req["path"].toString(), QString("/player_api.php"));
        // The parameters come in a fixed order; a space is %20 rather than +, reserved characters
        // are percent-encoded, and ñ is sent as its UTF-8 bytes %C3%B1.
        QCOMPARE(req["query"].toString(), "username=us%20er%26%3D%23%2B%C3%B1&password=p%2Bw%26d%3D%231%20%25%C3%B1"
                                          "&action=get_short_epg&stream_id=1&limit=4");

        LiveRepositoryImpl catalogue(*http, *prefs, *secrets);
        bool done = false;
        QObject context;
        catalogue.getLiveCategories(&context, [&](LoadResult<LiveCategoryList>) { done = true; });
        QTRY_VERIFY(done);
        // req was copied before the catalogue call, so the guide's user agent is compared with the
        // catalogue's.
        QCOMPARE(req["user_agent"].toString(), portal->lastRequest()["user_agent"].toString());
    }

    // The stored password is opened off the UI thread, for the guide as for
    // the catalogue: its key may come from a slow or locked keyring.
    void passwordOpenedOffTheUiThread()
    {
        // A separate, file-only key store, so its key look-ups can be counted apart from the
        // fixture's secrets.
        SecretProtection fresh(prefs->folder(), SecretProtection::KeyStore::FileOnly);
        test::KeyLookUps guideLookUps(fresh);
        repo = std::make_unique<GuideRepositoryImpl>(*http, *prefs, fresh, &GuideRepositoryTest::now);
        QVERIFY(!fetch("1").listings.isEmpty());
        // The repository is destroyed before the counters are read.
        repo.reset();
        QCOMPARE(guideLookUps.onUiThread.load(), 0);
        QVERIFY(guideLookUps.elsewhere.load() > 0);

        // Another instance keeps the catalogue's look-up counts apart from the guide's.
        SecretProtection another(prefs->folder(), SecretProtection::KeyStore::FileOnly);
        test::KeyLookUps catalogueLookUps(another);
        LiveRepositoryImpl catalogue(*http, *prefs, another);
        LoadResult<LiveCategoryList> categories;
        bool done = false;
        QObject context;
        catalogue.getLiveCategories(&context, [&](LoadResult<LiveCategoryList> r) {
            categories = std::move(r);
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(!categories.value.isEmpty());
        QCOMPARE(catalogueLookUps.onUiThread.load(), 0);
        QVERIFY(catalogueLookUps.elsewhere.load() > 0);
    }

    void theGeneratedGuide()
    {
        // The slot may turn over while the request is in flight: the first
        // listing was on at some moment between these two readings.
        const qint64 before = now();
        // Base64 titles, sorted, from the programme on now.
        const GuideFetch one = fetch("1");
        const qint64 after = now();
        // The request asks for limit=4, so exactly four listings come back.
        QCOMPARE(one.listings.size(), 4);
        QVERIFY(one.listings[0].startMs <= after && before < one.listings[0].endMs);
        for (int i = 1; i < one.listings.size(); ++i)
            QCOMPARE(one.listings[i].startMs, one.listings[i - 1].endMs);
        QVERIFY(one.listings[0].description.endsWith(QStringLiteral(" en Canal 1 Noticias.")));
        // Plain titles read the same as Base64 ones.
        const GuideFetch plain = fetch("4");
        // Each title from channels 4 and 1, plain or decoded from Base64, must be one of these.
        const QStringList known = QString::fromUtf8(
            "Noticias de la mañana|El tiempo|Deportes al día|Cine de tarde: El último tren|Documental: Océanos|"
            "Concierto en directo|Magazine|Serie: Capítulo 12|Concurso: La gran pregunta|Dibujos animados|"
            "Telediario|Cocina fácil").split('|');
        QCOMPARE(plain.listings.size(), 4);
        for (const QString &title : titles(plain) + titles(one))
            QVERIFY2(known.contains(title), qPrintable(title));
        // Unsorted listings come out sorted.
        const GuideFetch unsorted = fetch("5");
        QCOMPARE(unsorted.listings.size(), 4);
        for (int i = 1; i < unsorted.listings.size(); ++i)
            QVERIFY(unsorted.listings[i].startMs > unsorted.listings[i - 1].startMs);
        // No guide, and an unknown channel.
        for (const char *id : {"2", "999"}) {
            const GuideFetch none = fetch(id);
            // A channel without a guide and an unknown channel both give Listings with an empty
            // list, not Failed.
            QCOMPARE(none.outcome, GuideFetch::Outcome::Listings);
            QVERIFY(none.listings.isEmpty());
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        const int listings = int(GuideFetch::Outcome::Listings), refused = int(GuideFetch::Outcome::Refused),
                  timedOut = int(GuideFetch::Outcome::TimedOut), failed = int(GuideFetch::Outcome::Failed);
        // With an empty control, respond() makes the portal answer with the given status and body;
        // 429 and 458 map to Refused, slow and trickle to TimedOut, 503 and unreadable or
        // oversized bodies to Failed, and an HTML page or a 401 JSON error to empty Listings.
        QTest::newRow("429 on demand") << "api?action=get_short_epg&kind=429" << 0 << QByteArray() << refused;
        QTest::newRow("458 on demand") << "api?action=get_short_epg&kind=458" << 0 << QByteArray() << refused;
        QTest::newRow("429 with a JSON body") << "" << 429 << QByteArray("{\"error\":\"slow down\"}") << refused;
        QTest::newRow("slow answer") << "api?action=get_short_epg&kind=slow&arg=3000" << 0 << QByteArray() << timedOut;
        QTest::newRow("trickle") << "api?action=get_short_epg&kind=trickle&arg=100" << 0 << QByteArray() << timedOut;
        QTest::newRow("503") << "api?action=get_short_epg&kind=503" << 0 << QByteArray() << failed;
        QTest::newRow("malformed JSON") << "api?action=get_short_epg&kind=malformed" << 0 << QByteArray() << failed;
        QTest::newRow("nested too deep") << "api?action=get_short_epg&kind=deep" << 0 << QByteArray() << failed;
        QTest::newRow("larger than a guide can be") << "api?action=get_short_epg&kind=huge&arg=4M,badjson" << 0
                                                    << QByteArray() << failed;
        QTest::newRow("HTML page: no guide") << "api?action=get_short_epg&kind=html" << 0 << QByteArray() << listings;
        QTest::newRow("401 JSON error: no guide") << "api?action=get_short_epg&kind=401" << 0 << QByteArray() << listings;
    }

    void failures()
    {
        QFETCH(QString, control);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        if (!control.isEmpty())
            QVERIFY(portal->control(control));
        else
            QVERIFY(portal->respond("get_short_epg", status, "application/json", body));
        // 500 ms is well below the 3000 given to the slow answer, so that row must end as
        // TimedOut.
        repo->setTimeoutMs(500);
        QElapsedTimer t;
        t.start();
        const GuideFetch f = fetch("1");
        QCOMPARE(int(f.outcome), outcome);
        QVERIFY(f.listings.isEmpty());
        // Every outcome, timeouts included, must come back well inside five seconds.
        QVERIFY2(t.elapsed() < 5000, "a guide request must end quickly");
    }

    void noSessionNoRequest()
    {
        // Removing the stored server address leaves no session; the request log must not grow, so
        // nothing is sent and the answer is Failed.
        prefs->remove(keys::kAuthDns);
        const int before = int(portal->requestLog().size());
        const GuideFetch f = fetch("1");
        QCOMPARE(f.outcome, GuideFetch::Outcome::Failed);
        QCOMPARE(portal->requestLog().size(), before);
    }
};

QTEST_GUILESS_MAIN(GuideRepositoryTest)
#include "tst_guide_repository.moc"
