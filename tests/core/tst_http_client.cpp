// The HTTP client against the local portal: decoding by content type, the
// status rule, time-outs and the once-only, context-bound completion.
#include "core/platform/http_client.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QtTest>

using namespace orvo;
using orvo::test::FakePortal;
using nlohmann::json;

// Registers the enum with Qt's meta-type system so that data rows can carry it as a column and
// QFETCH and QTEST can read it back.
Q_DECLARE_METATYPE(HttpBody::Kind)

namespace {

// Holds what the completion callback delivered: how many times it ran and the last result it got.
// Tests compare calls with 1 to check that completion happens once only.
struct Outcome {
    int calls = 0;
    HttpResult result;
};

// Runs one GET and waits for its end (or `waitMs`).
Outcome fetch(HttpClient &client, const QString &url, const HttpRequestOptions &options = {}, int waitMs = 10000)
{
    Outcome out;
    // The context lives only for this call. As doneIsDroppedWithItsContext checks, a completion
    // still pending when the context is destroyed is dropped, so a late callback cannot write into
    // an Outcome that has already been returned.
    QObject context;
    client.get(QUrl(url), options, &context, [&out](HttpResult r) {
        ++out.calls;
        out.result = std::move(r);
    });
    (void)QTest::qWaitFor([&] { return out.calls > 0; }, waitMs);
    return out;
}

json parse(const char *text) { return json::parse(text); }

} // namespace

// One fake portal serves the whole run. Every test scripts the login endpoint, either with a fixed
// answer (respond) or with a fault kind (control), fetches it, and checks the HttpResult.
class TestHttpClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePortal> m_portal;
    // Every test requests this same login endpoint, so whatever was scripted for "login" is what
    // comes back.
    QString loginUrl() const { return m_portal->baseUrl() + QStringLiteral("/player_api.php?username=demo&password=demo"); }

private slots:
    void initTestCase()
    {
        m_portal = std::make_unique<FakePortal>();
        // Nothing else can run without the portal, so a failed start stops the suite here.
        QVERIFY2(m_portal->isRunning(), "orvo_fake_portal did not start");
    }
    void cleanupTestCase() { m_portal.reset(); }
    // Runs after every test function and every data row. It clears the scripted answer and sets
    // the fault kind back to none, so no script carries over into the next row.
    void cleanup()
    {
        m_portal->clearRespond(QStringLiteral("login"));
        m_portal->control(QStringLiteral("api?action=login&kind=none"));
    }

    // The rows show the content-type rules. Matching ignores case and parameters. text/json and a
    // +json suffix count as JSON, while a subtype that only starts with json does not. An empty
    // JSON body has no value, but an empty text body is still Text. Invalid UTF-8 is replaced
    // rather than rejected.
    void decodesByContentType_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<HttpBody::Kind>("kind");
        QTest::addColumn<QString>("text"); // expected text, or the expected JSON written out
        using K = HttpBody::Kind;
        QTest::newRow("json") << "application/json" << QByteArray(R"({"a":[1,"x",null,true]})") << K::Json
                              << R"({"a":[1,"x",null,true]})";
        QTest::newRow("json with charset, any case") << "Application/JSON; charset=UTF-8" << QByteArray("[1]")
                                                     << K::Json << "[1]";
        QTest::newRow("text/json") << "text/json" << QByteArray(R"("only a string")") << K::Json
                                   << R"("only a string")";
        QTest::newRow("+json subtype") << "application/vnd.api+JSON" << QByteArray("42") << K::Json << "42";
        // The body is empty under a JSON type, so the kind is None rather than a parse error, and
        // the text column is not read.
        QTest::newRow("empty json body is no value") << "application/json" << QByteArray() << K::None << "";
        QTest::newRow("html that looks like json") << "text/html" << QByteArray(R"({"a":1})") << K::Text
                                                   << R"({"a":1})";
        QTest::newRow("json-like but not json") << "application/jsonp" << QByteArray("[1]") << K::Text << "[1]";
        QTest::newRow("no content type") << "" << QByteArray("plain words") << K::Text << "plain words";
        QTest::newRow("empty text") << "text/plain" << QByteArray() << K::Text << "";
        // Both the stray byte in the middle and the incomplete sequence at the end must be
        // replaced.
        QTest::newRow("malformed utf-8 replaced") << "text/plain; charset=utf-8" << QByteArray("a\xff" "b\xc3")
                                                  << K::Text << QString::fromUtf8("a\xef\xbf\xbd" "b\xef\xbf\xbd");
        QTest::newRow("utf-8 text") << "text/plain" << QByteArray("se\xc3\xb1or") << K::Text
                                    << QString::fromUtf8("se\xc3\xb1or");
        QTest::newRow("malformed utf-8 inside json") << "application/json" << QByteArray("[\"a\xff\"]") << K::Json
                                                     << QString::fromUtf8("[\"a\xef\xbf\xbd\"]");
    }

    // JSON rows are compared as parsed values, so the expected text only needs to be equivalent
    // JSON, not the same bytes. Rows whose kind is None check only the kind.
    void decodesByContentType()
    {
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(HttpBody::Kind, kind);
        QFETCH(QString, text);
        QVERIFY(m_portal->respond(QStringLiteral("login"), 200, contentType, body));

        HttpClient client;
        const Outcome out = fetch(client, loginUrl());
        QCOMPARE(out.calls, 1);
        QVERIFY2(out.result.ok, qPrintable(out.result.error));
        QCOMPARE(out.result.status, 200);
        QCOMPARE(out.result.body.kind, kind);
        if (kind == HttpBody::Kind::Json) {
            QVERIFY(out.result.body.json);
            QCOMPARE(*out.result.body.json, json::parse(text.toStdString()));
        } else if (kind == HttpBody::Kind::Text) {
            QCOMPARE(out.result.body.text, text);
        }
    }

    // The parser must keep 1 and 1.0 as different number types. It must also read 12345678901234,
    // which is above the 32-bit maximum of 2147483647, exactly as a 64-bit integer.
    void jsonKeepsIntegersAndRealsApart()
    {
        QVERIFY(m_portal->respond(QStringLiteral("login"), 200, QStringLiteral("application/json"),
                                  R"({"int":1,"real":1.0,"big":12345678901234})"));
        HttpClient client;
        const Outcome out = fetch(client, loginUrl());
        QVERIFY(out.result.ok);
        const json &doc = *out.result.body.json;
        QVERIFY(doc["int"].is_number_integer());
        QVERIFY(doc["real"].is_number_float());
        QCOMPARE(doc["big"].get<long long>(), 12345678901234LL);
    }

    // With expectJson false, the truncated document is never parsed. It comes back as Text even
    // though the declared type is JSON, so there is no parse error.
    void textRequestedGivesTextWhateverTheType()
    {
        QVERIFY(m_portal->respond(QStringLiteral("login"), 200, QStringLiteral("application/json"), "{\"a\":"));
        HttpClient client;
        HttpRequestOptions options;
        options.expectJson = false;
        const Outcome out = fetch(client, loginUrl(), options);
        QVERIFY(out.result.ok);
        QCOMPARE(out.result.body.kind, HttpBody::Kind::Text);
        QCOMPARE(out.result.body.text, QStringLiteral("{\"a\":"));
    }

    // A raw body is handed over as it came, whatever its type; `kind` still
    // says whether it was declared as JSON.
    void rawBody_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<HttpBody::Kind>("kind");
        QTest::newRow("JSON") << "application/json" << QByteArray("{\"a\":") << HttpBody::Kind::Json;
        // A raw body still reports None for an empty JSON body, as decoding would. The bytes
        // compare equal to the empty array.
        QTest::newRow("empty JSON") << "application/json" << QByteArray() << HttpBody::Kind::None;
        // Raw mode skips text decoding, so these invalid UTF-8 bytes must come back unchanged.
        QTest::newRow("a playlist, bad UTF-8 kept") << "audio/x-mpegurl" << QByteArray("#EXTM3U\n\xF1\xFF\n") << HttpBody::Kind::Text;
        QTest::newRow("no type") << "" << QByteArray("x") << HttpBody::Kind::Text;
    }
    // Only bytes carries the body in raw mode: text stays empty and json stays null. The bytes are
    // compared one by one with what the portal sent.
    void rawBody()
    {
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QVERIFY(m_portal->respond(QStringLiteral("login"), 200, contentType, body));
        HttpClient client;
        HttpRequestOptions options;
        options.rawBody = true;
        const Outcome out = fetch(client, loginUrl(), options);
        QVERIFY(out.result.ok);
        // QTEST reads the "kind" column directly, so the expected kind needs no QFETCH.
        QTEST(out.result.body.kind, "kind");
        QCOMPARE(out.result.body.bytes, body);
        QVERIFY(out.result.body.text.isEmpty());
        QVERIFY(!out.result.body.json);
    }

    // A body written to a file: whole and readable by the user alone when the
    // request succeeds, gone when it does not; decompressed as it arrives.
    void bodyFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cuerpo.part"));
        // An older, longer file that others may read is already at the path. Reading the new file
        // back shows that it was replaced whole, with no leftover tail from the old one. The
        // permission check then shows that the others' read bit set here is gone.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older and longer body that must not remain");
        old.close();
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        HttpClient client;
        HttpRequestOptions options;
        options.expectJson = false;
        options.bodyFile = path;
        QVERIFY(m_portal->respond(QStringLiteral("login"), 200, QStringLiteral("text/plain"), "guía"));
        Outcome out = fetch(client, loginUrl(), options);
        QVERIFY(out.result.ok);
        // "guía" has four characters, but í takes two bytes in UTF-8, so byteSize counts 5. It is
        // a byte count, not a character count.
        QCOMPARE(out.result.body.byteSize, 5);
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("guía"));
        QCOMPARE(saved.permissions() & 0x0077, QFileDevice::Permissions()); // nothing for group or others

        QVERIFY(m_portal->clearRespond(QStringLiteral("login")));
        // The portal now sends a gzip-encoded body. The file must hold 300 * 1024 = 307200 bytes,
        // which is the size after decompression, not the size on the wire.
        QVERIFY(m_portal->control(QStringLiteral("api?action=login&kind=gzip&arg=300K,mixed")));
        out = fetch(client, loginUrl(), options);
        QVERIFY(out.result.ok);
        QCOMPARE(QFileInfo(path).size(), 300 * 1024);

        // The default status rule rejects a 503. The file written by the previous successful step
        // must be gone too, so a failed request leaves nothing at the path.
        QVERIFY(m_portal->control(QStringLiteral("api?action=login&kind=503")));
        out = fetch(client, loginUrl(), options);
        QCOMPARE(out.result.errorKind, HttpError::Status);
        QVERIFY(!QFile::exists(path));

        QVERIFY(m_portal->control(QStringLiteral("api?action=login&kind=huge&arg=2M,json500")));
        options.maxBodyBytes = 1024 * 1024;
        // Every status is accepted here, so the only thing that can reject the 2M body is the 1
        // MiB (1048576-byte) limit, whatever status the portal sends.
        options.validateStatus = [](int) { return true; };
        out = fetch(client, loginUrl(), options);
        QCOMPARE(out.result.errorKind, HttpError::TooLarge);
        QVERIFY(!QFile::exists(path));

        // The parent directories of this path do not exist. The request must fail with Storage
        // rather than succeed without a file.
        options.bodyFile = dir.filePath(QStringLiteral("no/existe/cuerpo"));
        out = fetch(client, loginUrl(), options);
        QCOMPARE(out.result.errorKind, HttpError::Storage);
    }

    // By default, 200 and 201 are accepted and 401 and 404 are rejected. The login's rule, status
    // below 500, accepts 401 and 404 but still rejects 500 and 503.
    void statusRule_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("belowFiveHundred"); // the login's rule instead of the default
        QTest::addColumn<bool>("ok");
        QTest::newRow("200 default") << 200 << false << true;
        QTest::newRow("201 default") << 201 << false << true;
        QTest::newRow("404 default") << 404 << false << false;
        QTest::newRow("401 default") << 401 << false << false;
        QTest::newRow("401 below 500") << 401 << true << true;
        QTest::newRow("404 below 500") << 404 << true << true;
        QTest::newRow("500 below 500") << 500 << true << false;
        QTest::newRow("503 below 500") << 503 << true << false;
    }

    void statusRule()
    {
        QFETCH(int, status);
        QFETCH(bool, belowFiveHundred);
        QFETCH(bool, ok);
        QVERIFY(m_portal->respond(QStringLiteral("login"), status, QStringLiteral("application/json"),
                                  R"({"error":"x"})"));
        HttpClient client;
        HttpRequestOptions options;
        if (belowFiveHundred)
            options.validateStatus = [](int s) { return s < 500; };
        const Outcome out = fetch(client, loginUrl(), options);
        QCOMPARE(out.calls, 1);
        QCOMPARE(out.result.ok, ok);
        // hasResponse is expected to be true exactly when the status was rejected. For example,
        // 404 under the default rule gives ok false and hasResponse true, along with the decoded
        // error body.
        QCOMPARE(out.result.status, status);
        // Accepted or rejected, the answer is there, decoded.
        QCOMPARE(out.result.hasResponse, !ok);
        QCOMPARE(out.result.body.kind, HttpBody::Kind::Json);
        QCOMPARE(*out.result.body.json, parse(R"({"error":"x"})"));
    }

    void malformedJsonIsAClientErrorWithoutAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("200") << 200;
        QTest::newRow("500") << 500;
    }

    // A body that fails to parse counts as a client error with no answer, even when the status is
    // 200 and accepted. With 500 the error text still names the parse failure, so the parse check
    // comes before the status rule.
    void malformedJsonIsAClientErrorWithoutAnswer()
    {
        QFETCH(int, status);
        QVERIFY(m_portal->respond(QStringLiteral("login"), status, QStringLiteral("application/json"),
                                  "{\"user_info\":{\"auth\":1"));
        HttpClient client;
        HttpRequestOptions options;
        options.validateStatus = [](int s) { return s < 500; };
        const Outcome out = fetch(client, loginUrl(), options);
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.result.ok);
        QVERIFY(!out.result.hasResponse);
        QVERIFY2(out.result.error.contains(QLatin1String("parse error")), qPrintable(out.result.error));
    }

    // The portal's own malformed fault must produce the same outcome under default options.
    void portalMalformedFault()
    {
        QVERIFY(m_portal->control(QStringLiteral("api?action=login&kind=malformed")));
        HttpClient client;
        const Outcome out = fetch(client, loginUrl());
        QVERIFY(!out.result.ok);
        QVERIFY(!out.result.hasResponse);
        QVERIFY(out.result.error.contains(QLatin1String("parse error")));
    }

    void largeBodiesDecodeOffTheUiThread_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::newRow("json") << "application/json";
        QTest::newRow("text") << "text/plain";
    }

    void largeBodiesDecodeOffTheUiThread()
    {
        QFETCH(QString, contentType);
        json big = json::array();
        for (int i = 0; i < 20000; ++i)
            big.push_back({{"stream_id", i}, {"name", "Canal " + std::to_string(i)}, {"rate", 1.5}});
        const std::string text = big.dump();
        // The test relies on a body above 256 KiB (262144 bytes). It checks only that the decoded
        // result equals the source, not which thread did the decoding.
        QVERIFY(text.size() > 256 * 1024);
        QVERIFY(m_portal->respond(QStringLiteral("login"), 200, contentType, QByteArray::fromStdString(text)));
        HttpClient client;
        const Outcome out = fetch(client, loginUrl());
        QVERIFY2(out.result.ok, qPrintable(out.result.error));
        if (contentType == QLatin1String("application/json")) {
            QCOMPARE(out.result.body.kind, HttpBody::Kind::Json);
            QCOMPARE(*out.result.body.json, big);
        } else {
            QCOMPARE(out.result.body.kind, HttpBody::Kind::Text);
            QCOMPARE(out.result.body.text, QString::fromStdString(text));
        }
    }

    // A request value of -1 means none, and the client's value applies. The portal's slow answer
    // (1200) falls between the 300 ms time-outs and the 3000 ms one.
    void receiveTimeout_data()
    {
        QTest::addColumn<int>("clientMs");
        QTest::addColumn<int>("requestMs");
        QTest::addColumn<int>("expectedMs"); // 0: the answer arrives
        QTest::newRow("request value replaces the client's") << 15000 << 300 << 300;
        QTest::newRow("client value when the request has none") << 300 << -1 << 300;
        QTest::newRow("longer than the delay") << 300 << 3000 << 0;
    }

    void receiveTimeout()
    {
        QFETCH(int, clientMs);
        QFETCH(int, requestMs);
        QFETCH(int, expectedMs);
        QVERIFY(m_portal->control(QStringLiteral("api?action=login&kind=slow&arg=1200")));
        HttpClient client;
        // Set on this client only, so other tests keep the default client time-out.
        client.receiveTimeoutMs = clientMs;
        HttpRequestOptions options;
        options.receiveTimeoutMs = requestMs;
        QElapsedTimer timer;
        timer.start();
        Outcome out = fetch(client, loginUrl(), options);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(out.calls, 1);
        if (expectedMs == 0) {
            QVERIFY2(out.result.ok, qPrintable(out.result.error));
            return;
        }
        QVERIFY(!out.result.ok);
        QVERIFY(!out.result.hasResponse);
        QCOMPARE(out.result.error, QStringLiteral("Receive timeout after %1 ms").arg(expectedMs));
        // An elapsed time under 1100 ms is below the portal's 1200 delay, which shows the time-out
        // ended the request rather than the answer arriving.
        QVERIFY2(elapsed < 1100, "the time-out must end the request before the slow answer");
        // The late answer never produces a second call.
        QTest::qWait(1400);
        // By this point the 1400 ms wait has run past the delayed answer, and calls must still be
        // 1.
        QCOMPARE(out.calls, 1);
    }

    // Listening and then closing reserves a port that nothing serves, so the connection is
    // refused. Status 0 marks that no HTTP answer came, and the error text must carry the cause.
    void refusedConnectionCarriesTheCause()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();
        HttpClient client;
        const Outcome out = fetch(client, QStringLiteral("http://127.0.0.1:%1/player_api.php").arg(port));
        QCOMPARE(out.calls, 1);
        QVERIFY(!out.result.ok);
        QVERIFY(!out.result.hasResponse);
        QCOMPARE(out.result.status, 0);
        QVERIFY(out.result.error.contains(QLatin1String("refused"), Qt::CaseInsensitive));
    }

    void doneIsDroppedWithItsContext()
    {
        QVERIFY(m_portal->control(QStringLiteral("api?action=login&kind=slow&arg=300")));
        HttpClient client;
        int calls = 0;
        auto *context = new QObject;
        client.get(QUrl(loginUrl()), {}, context, [&calls](HttpResult) { ++calls; });
        QTest::qWait(50);
        // The context is deleted about 50 ms in, well before the 300 ms answer. The 700 ms wait
        // then runs past that answer, and the callback must never have run.
        delete context;
        QTest::qWait(700);
        QCOMPARE(calls, 0);

        // Destroying the client with a request in flight calls nothing either.
        QObject alive;
        auto *shortLived = new HttpClient;
        shortLived->get(QUrl(loginUrl()), {}, &alive, [&calls](HttpResult) { ++calls; });
        QTest::qWait(50);
        // Here the context stays alive and the client itself is deleted while the request is in
        // flight. That must also produce no call.
        delete shortLived;
        QTest::qWait(500);
        QCOMPARE(calls, 0);
    }

    void headersAndDefaultUserAgent()
    {
        // The request log keeps growing across tests, so only the entries after this count belong
        // to this test.
        const int before = m_portal->requestLog().size();
        HttpClient client;
        HttpRequestOptions withAgent;
        // A User-Agent header given per request replaces the default. The second fetch sends no
        // headers, so it must carry Qt's own agent.
        withAgent.headers = {{"User-Agent", "IPTVSmartersPro"}};
        QVERIFY(fetch(client, loginUrl() + QStringLiteral("&n=1"), withAgent).result.ok);
        QVERIFY(fetch(client, loginUrl() + QStringLiteral("&n=2")).result.ok);

        const QStringList lines = m_portal->requestLog().mid(before);
        QCOMPARE(lines.size(), 2);
        const auto agentOf = [](const QString &line) {
            // Each log entry is a JSON object. A missing user_agent key reads as an empty string.
            return QString::fromStdString(json::parse(line.toStdString()).value("user_agent", std::string()));
        };
        QCOMPARE(agentOf(lines[0]), QStringLiteral("IPTVSmartersPro"));
        QCOMPARE(agentOf(lines[1]), QStringLiteral("Mozilla/5.0")); // Qt's own default, left alone
    }
};

// No GUI is needed. The core application still gives the event loop that the waits and the network
// replies depend on.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_http_client.moc"
