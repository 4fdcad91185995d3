// What the player learns about a stream that would not open: one request of
// our own HTTP client to the local portal's real stream addresses, under each
// of its faults; the probe of the server while the network is away; the
// account's connections from a fresh login answer.
#include "core/platform/log.h"
#include "portal/provider_api.h"
#include "portal/stream/stream_diagnostics.h"
#include "support/repository_fixture.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QtTest>

using namespace orvo;
using namespace orvo::test;

namespace {

const QMap<QString, QString> kStreamHeaders{{QStringLiteral("User-Agent"), provider_api::userAgent()}};

} // namespace

class TestStreamStatus : public QObject, public RepositoryFixture
{
    Q_OBJECT

    std::unique_ptr<StreamDiagnostics> m_diagnostics;

    StreamStatus check(const QString &address, qint64 *tookMs = nullptr)
    {
        std::optional<StreamStatus> got;
        QObject context;
        QElapsedTimer t;
        t.start();
        m_diagnostics->checkStatus(address, kStreamHeaders, &context, [&](StreamStatus s) { got = s; });
        if (!waitUntil([&] { return got.has_value(); }, 10000))
            return StreamStatus::unreachable(QStringLiteral("no outcome"));
        if (tookMs)
            *tookMs = t.elapsed();
        return *got;
    }

    int requestsFor(const QString &streamPath) const
    {
        int n = 0;
        for (const QString &line : portal->requestLog())
            n += line.contains(QStringLiteral("\"path\":\"") + streamPath + QLatin1Char('"'));
        return n;
    }

private slots:
    void init()
    {
        setUp();
        QVERIFY(portal->isRunning());
        m_diagnostics = makeStreamDiagnostics(*http, *prefs, *secrets);
    }
    void cleanup()
    {
        m_diagnostics.reset();
        tearDown();
    }

    void limitWordsInAnswers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("limit");
        QTest::newRow("max connections") << "Max connections reached for this account." << true;
        QTest::newRow("split over lines") << "MAXIMUM\n   CONNECTIONS exceeded" << true;
        QTest::newRow("member name") << "{\"error\":\"max_connections\"}" << true;
        QTest::newRow("too many") << "<h1>Too Many Connections</h1>" << true;
        QTest::newRow("spanish") << "Límite de conexiones alcanzado" << true;
        QTest::newRow("forbidden") << "<h1>403 Forbidden</h1>" << false;
        QTest::newRow("connection reset") << "connection reset by peer" << false;
        QTest::newRow("empty") << "" << false;
    }
    void limitWordsInAnswers()
    {
        QFETCH(QString, text);
        QFETCH(bool, limit);
        QCOMPARE(namesConnectionLimit(text), limit);
        // The words count on a refusal only; 458 and 429 by their status.
        QCOMPARE(statusOfAnswer(403, text).connectionLimit, limit);
        QVERIFY(!statusOfAnswer(200, text).connectionLimit);
        QVERIFY(statusOfAnswer(458, {}).connectionLimit);
        QVERIFY(statusOfAnswer(429, {}).connectionLimit);
    }

    // Every fault of the portal, read from a real answer; one request each,
    // ended within the deadline even where the answer is an endless stream.
    void statusOfTheStream_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("limit");
        QTest::newRow("playing") << "none" << 200 << false;
        QTest::newRow("stalled stream") << "stall:0" << 200 << false;
        QTest::newRow("458") << "458" << 458 << true;
        QTest::newRow("429") << "429" << 429 << true;
        QTest::newRow("403") << "403" << 403 << false;
        QTest::newRow("401") << "401" << 401 << false;
        QTest::newRow("limit in a 403's words") << "limit" << 403 << true;
        QTest::newRow("404") << "404" << 404 << false;
        QTest::newRow("500") << "500" << 500 << false;
    }
    void statusOfTheStream()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(bool, limit);
        const QString kind = fault.section(u':', 0, 0);
        const QString arg = fault.section(u':', 1);
        QVERIFY(portal->control(QStringLiteral("fault?stream=5&kind=%1&arg=%2").arg(kind, arg)));
        qint64 took = 0;
        const StreamStatus s = check(portal->streamUrl(QStringLiteral("5")), &took);
        QCOMPARE(int(s.kind), int(StreamStatus::Kind::Answered));
        QCOMPARE(s.httpStatus, status);
        QCOMPARE(s.connectionLimit, limit);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
        QCOMPARE(requestsFor(QStringLiteral("/live/demo/demo/5.ts")), 1);
        const QJsonObject sent = portal->lastRequest();
        QCOMPARE(sent.value(QStringLiteral("user_agent")).toString(), provider_api::userAgent());
    }

    // A one-use token behind a redirect: the check follows it as the player
    // does, and asks for a token of its own.
    void redirectToAToken()
    {
        QVERIFY(portal->control(QStringLiteral("mode?token_redirects=1")));
        const StreamStatus s = check(portal->streamUrl(QStringLiteral("2")));
        QCOMPARE(s.httpStatus, 200);
    }

    void noServerIsUnreachable()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const StreamStatus s = check(QStringLiteral("http://127.0.0.1:%1/live/demo/demo/1.ts").arg(port));
        QCOMPARE(int(s.kind), int(StreamStatus::Kind::Unreachable));
        QVERIFY(!s.cause.isEmpty());
        // No address to ask: nothing learnt, and said so later, not at once.
        bool answered = false;
        QObject context;
        m_diagnostics->checkStatus(QStringLiteral("no address"), kStreamHeaders, &context, [&](StreamStatus got) {
            answered = got.kind == StreamStatus::Kind::Unknown;
        });
        QVERIFY(!answered);
        QVERIFY(waitUntil([&] { return answered; }, 2000));
    }

    // A server that accepts the connection and never answers: the check
    // ends at its deadline.
    void silentServerEndsAtTheDeadline()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        qint64 took = 0;
        const StreamStatus s = check(QStringLiteral("http://127.0.0.1:%1/live/demo/demo/1.ts").arg(silent.serverPort()), &took);
        QCOMPARE(int(s.kind), int(StreamStatus::Kind::Unreachable));
        QVERIFY2(took >= kStreamStatusDeadlineMs - 100 && took < kStreamStatusDeadlineMs + 1500,
                 qPrintable(QString::number(took)));
    }

    // The probe asks the provider API's address, without the password, and
    // takes any answer; a portal that is away does not answer.
    void probeOfTheServer()
    {
        const QString stream = portal->streamUrl(QStringLiteral("1"));
        QCOMPARE(serverProbeAddress(stream), portal->baseUrl() + QStringLiteral("/player_api.php"));
        QCOMPARE(serverProbeAddress(QStringLiteral("nada")), QString());
        const auto probe = [this](const QString &address) {
            std::optional<bool> answered;
            QObject context;
            m_diagnostics->probeServer(address, &context, [&](bool a) { answered = a; });
            waitUntil([&] { return answered.has_value(); }, 10000);
            return answered.value_or(false);
        };
        QVERIFY(portal->control(QStringLiteral("fault?stream=*&kind=458")));
        QVERIFY(probe(stream));
        const QJsonObject sent = portal->lastRequest();
        QCOMPARE(sent.value(QStringLiteral("path")).toString(), QStringLiteral("/player_api.php"));
        QVERIFY(!sent.value(QStringLiteral("query")).toString().contains(QStringLiteral("password")));
        QVERIFY(portal->control(QStringLiteral("outage?seconds=2")));
        QTest::qWait(200);
        QVERIFY(!probe(stream));
        QTRY_VERIFY_WITH_TIMEOUT(probe(stream), 6000);
    }

    // The connections as the portal counts them now (its login answer), for
    // the stored session; none without one or when the portal refuses.
    void accountConnections()
    {
        const auto ask = [this] {
            std::optional<std::optional<AccountConnections>> got;
            QObject context;
            m_diagnostics->accountConnections(&context, [&](std::optional<AccountConnections> c) { got = c; });
            waitUntil([&] { return got.has_value(); }, 10000);
            return got.value_or(std::nullopt);
        };
        QVERIFY(!ask());
        storeSession(*prefs, *secrets, portal->baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"));
        const std::optional<AccountConnections> counts = ask();
        QVERIFY(counts);
        QCOMPARE(counts->active, std::optional<qint64>(0));
        QCOMPARE(counts->max, std::optional<qint64>(2));
        QCOMPARE(connectionsText(*counts), QStringLiteral("Conexiones en uso: 0 de 2"));
        const QJsonObject sent = portal->lastRequest();
        QCOMPARE(sent.value(QStringLiteral("query")).toString(), QStringLiteral("username=demo&password=demo"));
        QCOMPARE(sent.value(QStringLiteral("user_agent")).toString(), provider_api::userAgent());
        QVERIFY(portal->control(QStringLiteral("api?action=login&kind=458")));
        QVERIFY(!ask());
        QCOMPARE(connectionsText({std::nullopt, 3}), QStringLiteral("Conexiones permitidas: 3"));
        QCOMPARE(connectionsText({}), QString());
    }
};

QTEST_MAIN(TestStreamStatus)
#include "tst_stream_status.moc"
