// Answers an attacker's portal would send, through the real HTTP client and
// the real repositories against the local portal: a value nested 100,000
// deep inside a field, answers that trickle for ever, huge bodies with a
// rejected status, invalid bodies, endless numbers and gzip bombs. Each ends
// with the outcome an unusable answer gets, a bounded log line
// without the password, and nothing stored.
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/login/auth_repository_impl.h"
#include "portal/login/auth_repository.h"
#include "portal/catalogue/live_repository_impl.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace orvo;
using namespace orvo::test;

// Registers the error enum with Qt's meta-type system, which QTest::addColumn<HttpError> and
// QFETCH need to carry it through the data rows of clientEndsEveryRequest.
Q_DECLARE_METATYPE(HttpError)

namespace {

// The local portal is started with this password, and every login and request URL carries it.
// checkLines then fails on any log line that contains it, so a failure that echoes the full URL or
// the request is caught.
const QString kPassword = QStringLiteral("s3cr3t-clave");

// Longest line a failure may log: its tag, the cut text and the note.
constexpr qsizetype kLongestLine = 64 + kMaxLoggedTextLength + 40;

// A fresh store, secret protection, HTTP client and both repositories over a temporary home, one
// per test row. Members are built in declaration order: folder needs home, prefs needs folder, and
// the repositories need http, prefs and secrets. Moving any of them above what it uses would build
// it from an unconstructed member.
struct Scope {
    TempHome home;
    QString folder = home.path() + QStringLiteral("/prefs");
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::open(folder);
    SecretProtection secrets{folder, SecretProtection::KeyStore::FileOnly};
    HttpClient http;
    AuthRepositoryImpl auth{http, *prefs, secrets};
    LiveRepositoryImpl live{http, *prefs, secrets};

    // Runs one login against the given server with the user "demo" and kPassword, and waits up to
    // 60 s for the callback. It returns the outcome, or an empty optional if no callback came.
    // Callers compare against optional<bool>(true) or (false), so a hang also fails the
    // comparison.
    std::optional<bool> login(const QString &server)
    {
        std::optional<bool> result;
        QObject context;
        auth.login(QStringLiteral("Mi Lista"), server, kPassword, QStringLiteral("demo"), &context,
                   [&](const LoginResult &r) { result = r.ok(); });
        (void)waitUntil([&] { return result.has_value(); }, 60000);
        return result;
    }
};

// Builds the portal's control path and reports whether the portal accepted it. For example, action
// "login", kind "trickle" and arg "50" become "api?action=login&kind=trickle&arg=50". An empty arg
// leaves "arg=" at the end.
bool setFault(const FakePortal &portal, const QString &action, const QString &kind, const QString &arg = {})
{
    return portal.control(QStringLiteral("api?action=%1&kind=%2&arg=%3").arg(action, kind, arg));
}

// Every captured line must fit kLongestLine and must not contain the password. The failure
// messages show only the first 120 or 200 characters, so a huge line cannot flood the test output.
void checkLines(const QStringList &lines)
{
    for (const QString &line : lines) {
        QVERIFY2(line.size() <= kLongestLine, qPrintable(QStringLiteral("%1 characters: %2…")
                                                             .arg(line.size())
                                                             .arg(line.left(120))));
        // Checks the whole line, so the password is caught inside a cut body as well as in an
        // echoed address.
        QVERIFY2(!line.contains(kPassword), qPrintable(line.left(200)));
    }
}

} // namespace

// One local portal serves every test function and row. Each row sets its fault through the control
// path before it makes a request, and cleanup resets the portal afterwards.
class TestHostileAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortal> portal;

private slots:
    void initTestCase()
    {
        portal = std::make_unique<FakePortal>(QStringList{"--password", kPassword});
        // Every row depends on the portal, so the test case stops here if the portal process did
        // not come up.
        QVERIFY2(portal->isRunning(), "orvo_fake_portal did not start");
    }
    void cleanupTestCase() { portal.reset(); }
    // QtTest runs cleanup after each data row, so a fault set by one row never reaches the next
    // one.
    void cleanup() { QVERIFY(portal->control(QStringLiteral("reset"))); }

    // What the client itself makes of each answer.
    void clientEndsEveryRequest_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<qint64>("capBytes"); // 0: the client's default
        QTest::addColumn<HttpError>("error");
        QTest::addColumn<QString>("message"); // start of the error text
        // Error kinds and messages are compared only by their start, in clientEndsEveryRequest.
        // The "62" and "63" rows sit on either side of the depth limit: 62 passes, and 63 is
        // refused as TooDeep.
        QTest::newRow("deep field") << "deep" << "100000" << 0LL << HttpError::TooDeep
                                    << "JSON nested deeper than 64 levels";
        QTest::newRow("63 levels inside the answer's 2") << "deep" << "62" << 0LL << HttpError::None << "";
        QTest::newRow("one level too many") << "deep" << "63" << 0LL << HttpError::TooDeep << "JSON nested";
        // The status 500 fails validateStatus (s < 500), so the outcome is Status and not a body
        // error. The whole 50 MB body is still counted, as checked below.
        QTest::newRow("50 MB page with status 500") << "huge" << "50M" << 0LL << HttpError::Status
                                                    << "HTTP status 500 rejected";
        QTest::newRow("20 MB invalid JSON") << "huge" << "20M,badjson" << 0LL << HttpError::BadJson
                                            << "JSON parse error";
        QTest::newRow("10 MB number") << "huge" << "10M,number" << 0LL << HttpError::BadJson << "JSON parse error";
        // With an 8 MB cap, both a 20 MB body and a gzip body that unpacks to 20 MB end as
        // TooLarge. Rows with 0 keep the client's default cap.
        QTest::newRow("declared length over the cap") << "huge" << "20M" << 8LL * 1024 * 1024
                                                       << HttpError::TooLarge << "Answer larger than the limit";
        QTest::newRow("decompressed bytes over the cap") << "gzip" << "20M,mixed" << 8LL * 1024 * 1024
                                                         << HttpError::TooLarge << "Answer larger than the limit";
        QTest::newRow("gzip bomb") << "gzip" << "256M" << 0LL << HttpError::Decompression << "Decompression failed";
        QTest::newRow("honest gzip") << "gzip" << "2M,mixed" << 0LL << HttpError::None << "";
    }

    // Each row points get_live_categories at its fault, uses a new client, and waits up to 60 s.
    // It checks the error kind, that ok is true exactly when there is no error, and the message
    // start. The error text must also stay under 400 characters however large the answer was.
    void clientEndsEveryRequest()
    {
        QFETCH(QString, kind);
        QFETCH(QString, arg);
        QFETCH(qint64, capBytes);
        QFETCH(HttpError, error);
        QFETCH(QString, message);
        QVERIFY(setFault(*portal, QStringLiteral("get_live_categories"), kind, arg));
        HttpClient client;
        // A cap is set only when the row gives one, so the 0 rows test whatever the client starts
        // with.
        if (capBytes > 0)
            client.maxBodyBytes = capBytes;
        HttpRequestOptions options;
        options.validateStatus = [](int s) { return s < 500; };
        std::optional<HttpResult> result;
        QObject context;
        client.get(QUrl(portal->baseUrl() + "/player_api.php?username=demo&password=" + kPassword
                        + "&action=get_live_categories"),
                   options, &context, [&](HttpResult r) { result = std::move(r); });
        QVERIFY(waitUntil([&] { return result.has_value(); }, 60000));
        QCOMPARE(result->errorKind, error);
        QCOMPARE(result->ok, error == HttpError::None);
        // An empty expected message means the error text itself must be empty, as in the "62" and
        // "honest gzip" rows.
        QVERIFY2(message.isEmpty() ? result->error.isEmpty() : result->error.startsWith(message),
                 qPrintable(result->error));
        QVERIFY2(result->error.size() < 400, qPrintable(result->error.left(400)));
        // Only the Status row keeps a response. The body size reported is the full 50 × 1024 ×
        // 1024 = 52428800 bytes.
        if (error == HttpError::Status) {
            QVERIFY(result->hasResponse);
            QCOMPARE(result->body.byteSize, 50LL * 1024 * 1024);
        }
    }

    // An answer that keeps coming, byte by byte, ends at the deadline even
    // though every byte restarts the receive time-out; one that arrives
    // within it is taken.
    void deadlineEndsATrickle_data()
    {
        QTest::addColumn<int>("msPerByte");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("endless trickle") << 50 << false;
        QTest::newRow("slow but honest") << 1 << true;
    }

    // The receive time-out is 1000 ms and the overall deadline is 3000 ms. At 50 ms per byte each
    // gap stays well under 1000 ms, so only the deadline can end the request. At 1 ms per byte the
    // answer completes before 3000 ms and is accepted.
    void deadlineEndsATrickle()
    {
        QFETCH(int, msPerByte);
        QFETCH(bool, arrives);
        QVERIFY(setFault(*portal, QStringLiteral("login"), QStringLiteral("trickle"), QString::number(msPerByte)));
        HttpClient client;
        client.receiveTimeoutMs = 1000;
        HttpRequestOptions options;
        options.deadlineMs = 3000;
        std::optional<HttpResult> result;
        QObject context;
        QElapsedTimer clock;
        clock.start();
        client.get(QUrl(portal->baseUrl() + "/player_api.php?username=demo&password=" + kPassword), options,
                   &context, [&](HttpResult r) { result = std::move(r); });
        QVERIFY(waitUntil([&] { return result.has_value(); }, 20000));
        QCOMPARE(result->ok, arrives);
        if (!arrives) {
            QCOMPARE(result->errorKind, HttpError::Deadline);
            QCOMPARE(result->error, QStringLiteral("No complete answer within the deadline of 3000 ms"));
            // The elapsed time also shows the 1000 ms receive time-out did not end the request
            // first.
            QVERIFY(clock.elapsed() >= 2900); // not before the deadline (timers may round)
        }
    }

    // The login's outcome for each hostile answer: false, the failure's log
    // lines (bounded, without the password), and the earlier session kept.
    void loginRefusesHostileAnswers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QStringList>("starts"); // how each line after the attempt starts
        QTest::newRow("deep field") << "deep" << "100000"
                                    << QStringList{"❌ ERROR: JSON nested deeper than 64 levels"};
        QTest::newRow("50 MB page with status 500") << "huge" << "50M"
                                                    << QStringList{"❌ STATUS CODE: 500", "❌ DATOS RESPUESTA: <!DOCTYPE"};
        QTest::newRow("50 MB JSON with status 500") << "huge" << "50M,json500"
                                                    << QStringList{"❌ STATUS CODE: 500", "❌ DATOS RESPUESTA: {\"error\""};
        QTest::newRow("20 MB invalid JSON") << "huge" << "20M,badjson" << QStringList{"❌ ERROR: JSON parse error"};
        QTest::newRow("10 MB number") << "huge" << "10M,number" << QStringList{"❌ ERROR: JSON parse error"};
        QTest::newRow("gzip bomb") << "gzip" << "256M" << QStringList{"❌ ERROR: Decompression failed"};
        QTest::newRow("trickle") << "trickle" << "200"
                                 << QStringList{"❌ ERROR: No complete answer within the deadline of 2000 ms"};
    }

    // A good login is stored first, and the preferences file's bytes are kept. Then the fault is
    // set and a second login must return false. The log lines after the first must start as
    // listed, stay bounded and leave out the password. The credentials must remain, and the file
    // must be byte for byte what it was.
    void loginRefusesHostileAnswers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, arg);
        QFETCH(QStringList, starts);
        Scope s;
        // The 2000 ms deadline is what the trickle row's expected line names. At 200 ms per byte,
        // that trickle cannot finish within it.
        s.auth.setDeadlineMs(2000);
        QCOMPARE(s.login(portal->baseUrl()), std::optional<bool>(true));
        // The flush writes the good login to disk, so the snapshot below reflects it and the final
        // comparison means nothing was written since.
        QVERIFY(s.prefs->flush());
        const QByteArray before = [&] {
            QFile f(s.prefs->filePath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        QVERIFY(setFault(*portal, QStringLiteral("login"), kind, arg));
        LogCapture log;
        QCOMPARE(s.login(portal->baseUrl()), std::optional<bool>(false));
        const QStringList lines = log.lines().mid(1); // after "🔥 INTENTANDO URL COMPLETA: "
        QCOMPARE(lines.size(), starts.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(starts[i]), qPrintable(lines[i].left(200)));
        checkLines(log.lines());
        // The 50 MB status rows log a cut body that ends with the full size, "… (52428800 bytes)",
        // rather than the body itself.
        if (kind == QLatin1String("huge") && arg.startsWith(QLatin1String("50M,")))
            QVERIFY2(lines.last().endsWith(QStringLiteral("… (52428800 bytes)")), qPrintable(lines.last().right(80)));

        QVERIFY(s.auth.hasStoredCredentials());
        QVERIFY(s.prefs->flush());
        QFile f(s.prefs->filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // The catalogue gives an empty list for each, and says why when the
    // answer was refused for its depth or size.
    void catalogueGivesEmptyLists_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("line"); // the one log line, or empty for none
        QTest::newRow("deep categories") << "get_live_categories" << "deep" << "100000"
                                         << "⚠️ Respuesta de get_live_categories descartada: JSON nested deeper than 64 levels";
        QTest::newRow("deep channels") << "get_live_streams" << "deep" << "100000"
                                       << "⚠️ Respuesta de get_live_streams descartada: JSON nested deeper than 64 levels";
        QTest::newRow("over the cap") << "get_live_streams" << "huge" << "20M,badjson"
                                      << "⚠️ Respuesta de get_live_streams descartada: Answer larger than the limit";
        QTest::newRow("invalid JSON") << "get_live_categories" << "huge" << "5M,badjson" << "";
        QTest::newRow("status 500") << "get_live_categories" << "huge" << "5M,json500" << "";
        QTest::newRow("gzip bomb") << "get_live_categories" << "gzip" << "256M" << "";
        QTest::newRow("trickle") << "get_live_categories" << "trickle" << "200" << "";
    }

    // Credentials go straight into the preferences, with the password in protected form, instead
    // of through a login. Then one catalogue call meets the fault. The result must be an empty
    // list with an empty error. Exactly one expected log line appears for depth or size refusals,
    // and none otherwise.
    void catalogueGivesEmptyLists()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        QFETCH(QString, arg);
        QFETCH(QString, line);
        Scope s;
        // A 16 MB cap separates the two invalid-JSON rows. The 20 MB body exceeds it and is logged
        // as "Answer larger than the limit". The 5 MB body is parsed, fails, and logs nothing.
        s.http.maxBodyBytes = 16LL * 1024 * 1024;
        s.live.setDeadlineMs(2000);
        s.prefs->setString(QLatin1String(keys::kAuthDns), portal->baseUrl());
        s.prefs->setString(QLatin1String(keys::kAuthUsername), QStringLiteral("demo"));
        s.prefs->setString(QLatin1String(keys::kAuthPassword), s.secrets.protect(kPassword));
        s.prefs->setBool(QLatin1String(keys::kIsLoggedIn), true);
        QVERIFY(setFault(*portal, action, kind, arg));

        LogCapture log;
        bool finished = false;
        // Starts at -1 so a callback that never ran cannot pass as an empty list. The finished
        // flag is what the wait watches.
        qsizetype count = -1;
        QString error;
        QObject context;
        if (action == QLatin1String("get_live_categories")) {
            s.live.getLiveCategories(&context, [&](LoadResult<LiveCategoryList> r) {
                finished = true;
                count = r.value.size();
                error = r.error;
            });
        } else {
            s.live.getLiveStreams(QStringLiteral("1"), &context, [&](LoadResult<LiveStreamList> r) {
                finished = true;
                count = r.value.size();
                error = r.error;
            });
        }
        QVERIFY(waitUntil([&] { return finished; }, 60000));
        QCOMPARE(count, 0);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        if (line.isEmpty()) {
            QCOMPARE(log.lines(), QStringList());
        } else {
            QCOMPARE(log.lines().size(), 1);
            QVERIFY2(log.lines()[0].startsWith(line), qPrintable(log.lines()[0]));
        }
        checkLines(log.lines());
    }
};

QTEST_GUILESS_MAIN(TestHostileAnswers)
#include "tst_hostile_answers.moc"
