// The account repository against the local portal over real HTTP: address
// normalisation, the login request as the portal receives it, the answers
// that do and do not log in, every failure with its log line, the stored
// session in the preferences file on disk, and logout.
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/login/auth_repository_impl.h"
#include "support/key_look_ups.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace orvo;
using namespace orvo::test;
using nlohmann::json;

namespace {

// In the order login writes them and logout removes them.
const QStringList kSessionKeys = {QStringLiteral("orvo_auth_alias"), QStringLiteral("orvo_auth_username"),
                                  QStringLiteral("orvo_auth_password"), QStringLiteral("orvo_auth_allowed_output_formats"),
                                  QStringLiteral("orvo_auth_dns"), QStringLiteral("orvo_is_logged_in")};

// The pieces a repository needs, on a fresh temporary HOME.
struct Fixture {
    // Members are built in the order they are declared: the temporary home comes first, so the
    // folder, the store and the repository below are all placed inside it and each test starts
    // with no preferences file.
    TempHome home;
    // The same folder is given to the preferences store and to SecretProtection, and is reused
    // when a test reopens both, so a second pair sees what this pair wrote.
    QString folder = home.path() + QStringLiteral("/prefs");
    // The repository below keeps a reference to *prefs, so the store must stay alive and keep its
    // address for the whole fixture; the unique_ptr owns it.
    std::unique_ptr<PreferencesStore> prefs = PreferencesStore::open(folder);
    // FileOnly is passed here and again wherever a test builds a second SecretProtection on this
    // folder, so that second one can unprotect a password this one sealed.
    SecretProtection secrets{folder, SecretProtection::KeyStore::FileOnly};
    HttpClient http;
    // Declared last because it binds to http, *prefs and secrets, which must already be
    // constructed when it is.
    AuthRepositoryImpl repo{http, *prefs, secrets};

    // Runs one login and waits for its answer (none: NoAnswer, "no answer").
    LoginResult attempt(const QString &dns, const QString &password = QStringLiteral("demo"),
                        const QString &username = QStringLiteral("demo"), const QString &alias = QStringLiteral("Mi Lista"))
    {
        // Stays empty until the repository calls back, and that is what the wait below polls for.
        std::optional<LoginResult> result;
        // The continuation is tied to this object, so it must outlive the wait;
        // callerGoneBeforeAnswer shows that deleting it drops the callback.
        QObject context;
        // The repository takes alias, address, password, user name, which is not the order of
        // attempt's own parameters.
        repo.login(alias, dns, password, username, &context, [&](const LoginResult &r) { result = r; });
        // The answer never comes synchronously, so the event loop is spun for up to 15 s while the
        // request and its reply are processed.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 15000))
            return {LoginResult::Kind::NoAnswer, QStringLiteral("no answer")};
        // The real result is returned unchanged, so callers can check its kind and message as well
        // as ok().
        return *result;
    }
    bool login(const QString &dns, const QString &password = QStringLiteral("demo"),
               const QString &username = QStringLiteral("demo"), const QString &alias = QStringLiteral("Mi Lista"))
    {
        // Reduces the result to accepted or not, for tests that only care whether a session was
        // stored.
        return attempt(dns, password, username, alias).ok();
    }

    // Kept in kSessionKeys order and holding only the keys the store reports, so an empty list
    // means no session key is stored at all.
    QStringList presentSessionKeys() const
    {
        QStringList present;
        for (const QString &k : kSessionKeys)
            if (prefs->contains(k))
                present << k;
        return present;
    }

    // Parsed with exceptions off: content that is not valid JSON gives a discarded value instead
    // of throwing, and a file that cannot be opened gives null.
    json fileOnDisk() const
    {
        QFile f(prefs->filePath());
        if (!f.open(QIODevice::ReadOnly))
            return json();
        return json::parse(f.readAll().toStdString(), nullptr, false);
    }
};

// The session keys present in a preferences file's content, in key order.
QStringList sessionKeysIn(const QByteArray &content)
{
    // Unlike fileOnDisk, this parse throws on bad input; it is fed the content the store is about
    // to commit, which is expected to be valid JSON.
    const json file = json::parse(content.toStdString());
    // Keys are looked up with the store's prefix in front, for example "orvoapp.orvo_auth_dns",
    // because that is how they appear in the file.
    QStringList present;
    for (const QString &k : kSessionKeys)
        if (file.contains(PreferencesStore::kKeyPrefix + k.toStdString()))
            present << k;
    return present;
}

// The portal's login requests (control requests left out).
QList<QJsonObject> loginRequests(const FakePortal &portal)
{
    QList<QJsonObject> out;
    // Each log line is one JSON object describing a request the portal received.
    for (const QString &line : portal.requestLog()) {
        // A line that is not a JSON object becomes an empty object, whose empty path drops it in
        // the check below.
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        // Only /player_api.php counts, so requests to /__control/... made by the tests do not
        // count as login attempts.
        if (o.value(QStringLiteral("path")).toString() == QLatin1String("/player_api.php"))
            out << o;
    }
    return out;
}

// The portal's loopback host and port, filled into the %1 of the typed address patterns.
QString hostPort(const FakePortal &portal) { return QStringLiteral("127.0.0.1:%1").arg(portal.port()); }

// Log lines after the attempt line.
QStringList linesAfterAttempt(const LogCapture &log)
{
    // Collects lines that follow an attempt line, leaving the attempt lines out; with no attempt
    // line at all, as for an unusable address, the result is empty.
    QStringList out;
    bool seen = false;
    for (const QString &l : log.lines()) {
        // The attempt line is matched by its prefix because the rest of it carries the address and
        // the masked query.
        if (l.startsWith(QStringLiteral("🔥 INTENTANDO URL COMPLETA: "))) {
            seen = true;
            continue;
        }
        // Once an attempt line has been seen, every later line is kept, including those of any
        // later attempt.
        if (seen)
            out << l;
    }
    return out;
}

} // namespace

class TestAuthRepository : public QObject
{
    Q_OBJECT

private slots:
    // One portal serves the whole test case; rows that need their own user, password or request
    // log start a FakePortal of their own.
    void initTestCase()
    {
        // Started with no extra arguments, so it runs with its default credentials and answers.
        portal = std::make_unique<FakePortal>(QStringList{});
        // Without a running portal every test would fail on connection, so the case stops here
        // with a clear message.
        QVERIFY2(portal->isRunning(), "orvo_fake_portal did not start");
    }
    // Runs before each test and each data row.
    void init()
    {
        // A canned answer or fault left by an earlier row would otherwise change what this row's
        // logins receive.
        QVERIFY(portal->clearRespond(QStringLiteral("login")));
        // A fault kind of none lets the portal give its normal login answer again.
        QVERIFY(portal->control(QStringLiteral("/__control/api?action=login&kind=none")));
    }

    void playerApiUrl_data()
    {
        QTest::addColumn<QString>("typed");
        // An empty expected string stands for "no URL", matching value_or(QString()) in the test.
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("spaces, no scheme, trailing slash") << "  portal.example.com/  " << "http://portal.example.com/player_api.php";
        // The whole path, /a/b/// here, is dropped; only scheme, host and a non-default port are
        // kept.
        QTest::newRow("several trailing slashes and a path") << "http://portal.example.com:8080/a/b///" << "http://portal.example.com:8080/player_api.php";
        QTest::newRow("host in upper case") << "http://Portal.EXAMPLE.com" << "http://portal.example.com/player_api.php";
        // A port is dropped only when it is the scheme's default: 443 for https and 80 for http.
        QTest::newRow("https with :443") << "https://portal.example.com:443" << "https://portal.example.com/player_api.php";
        QTest::newRow("http with :80") << "http://portal.example.com:80/" << "http://portal.example.com/player_api.php";
        // 80 is not the https default, so it stays in the URL.
        QTest::newRow("https with :80 keeps it") << "https://portal.example.com:80" << "https://portal.example.com:80/player_api.php";
        // User name and password in the address, the query and the fragment never reach the built
        // URL.
        QTest::newRow("user info, query, fragment dropped") << "http://u:p@portal.example.com:8080/x?y=1#z" << "http://portal.example.com:8080/player_api.php";
        // The brackets of an IPv6 host are kept so the port can still be told apart from the
        // address.
        QTest::newRow("ipv6 with port") << "http://[::1]:8080" << "http://[::1]:8080/player_api.php";
        // The scheme test is case-sensitive: "http://" goes in front, and a
        // standard parser then reads "HTTP:" as the host with an empty port.
        QTest::newRow("upper-case scheme is not a scheme") << "HTTP://portal.example.com" << "http://http/player_api.php";
        // A scheme with no host gives no URL rather than a URL with an empty host.
        QTest::newRow("scheme only") << "http://" << "";
        QTest::newRow("https scheme only") << "https:///" << "";
        QTest::newRow("only spaces") << "   " << "";
        QTest::newRow("empty") << "" << "";
        // A space left inside the host after trimming makes the address unusable.
        QTest::newRow("space inside the host") << "portal example.com" << "";
        // 99999 is above 65535, the highest TCP port, so the address is rejected.
        QTest::newRow("port out of range") << "portal.example.com:99999" << "";
    }
    void playerApiUrl()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        const std::optional<QString> url = AuthRepositoryImpl::playerApiUrl(typed);
        // No URL and an empty expected string both become an empty QString, so one comparison
        // covers both kinds of row.
        QCOMPARE(url.value_or(QString()), expected);
    }

    // Typed address forms reach the portal at /player_api.php and store the
    // base address without path or trailing slash.
    void loginNormalisesTheAddress_data()
    {
        // Filled with hostPort, so every row reaches the same local portal in a different written
        // form.
        QTest::addColumn<QString>("typedPattern"); // %1: 127.0.0.1:PORT
        QTest::newRow("spaces, no scheme, trailing slash") << "  %1/  ";
        QTest::newRow("several trailing slashes") << "http://%1///";
        QTest::newRow("a path") << "http://%1/panel/c/";
        QTest::newRow("user info and query") << "http://x:y@%1/?a=b";
    }
    void loginNormalisesTheAddress()
    {
        QFETCH(QString, typedPattern);
        // A portal of its own, so its request log holds only this row's login.
        FakePortal local;
        QVERIFY(local.isRunning());
        Fixture f;
        QVERIFY(f.login(typedPattern.arg(hostPort(local))));

        const QList<QJsonObject> requests = loginRequests(local);
        // One login sends exactly one request, whatever form the address was typed in.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value("method").toString(), QStringLiteral("GET"));
        // User name before password, the order the portal receives them in.
        QCOMPARE(requests[0].value("query").toString(), QStringLiteral("username=demo&password=demo"));
        QCOMPARE(requests[0].value("user_agent").toString(), QStringLiteral("IPTVSmartersPro"));
        // The stored address is the portal's base URL, with no path, user info, query or trailing
        // slash, whatever was typed.
        QCOMPARE(f.prefs->getString("orvo_auth_dns").value_or(QString()), local.baseUrl());
    }

    void unusableAddressFailsWithoutRequestOrLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("scheme only") << "http://";
        QTest::newRow("only spaces") << "    ";
        QTest::newRow("empty") << "";
    }
    void unusableAddressFailsWithoutRequestOrLine()
    {
        QFETCH(QString, typed);
        FakePortal local;
        Fixture f;
        LogCapture log;
        // Set inside the callback so the test can tell a synchronous call from one on a later
        // event-loop turn.
        bool called = false;
        LoginResult result;
        QObject context;
        f.repo.login("Mi Lista", typed, "demo", "demo", &context, [&](const LoginResult &r) {
            called = true;
            result = r;
        });
        // Even a result known without any network traffic is delivered later, so callers never see
        // their callback run inside login().
        QVERIFY2(!called, "the answer comes on a later turn of the event loop");
        QTRY_VERIFY(called);
        QVERIFY(!result.ok());
        QCOMPARE(result.kind, LoginResult::Kind::BadAddress);
        // Rejected before the attempt line is written, so the log stays empty.
        QVERIFY(log.lines().isEmpty());
        QVERIFY(loginRequests(local).isEmpty());
        // A rejected address leaves nothing stored.
        QVERIFY(f.presentSessionKeys().isEmpty());
    }

    // User name and password as the portal receives them: UTF-8 bytes, the
    // unreserved marks kept, everything else %XX in upper case; trimmed first.
    void encodesCredentials()
    {
        // For example a space becomes %20, ñ becomes %C3%B1 (its two UTF-8 bytes), & becomes %26,
        // + becomes %2B and # becomes %23, while !*'()~-_. pass through unchanged.
        const QString user = QStringLiteral("ana ñ&+#!*'()~-_.");
        const QString password = QStringLiteral("p a&s+s#ñ");
        // This portal accepts only these exact, untrimmed-on-its-side credentials, so the login
        // succeeds only if the repository trims and encodes them correctly.
        FakePortal local({"--user", user, "--password", password});
        QVERIFY(local.isRunning());
        Fixture f;
        LogCapture log;
        // Leading and trailing spaces and the tab are trimmed before encoding; if they were sent,
        // the portal would refuse.
        QVERIFY(f.login(local.baseUrl(), QStringLiteral("  ") + password + QStringLiteral(" "),
                        QStringLiteral(" ") + user + QStringLiteral("\t")));

        const QList<QJsonObject> requests = loginRequests(local);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].value("query").toString(),
                 QStringLiteral("username=ana%20%C3%B1%26%2B%23!*'()~-_.&password=p%20a%26s%2Bs%23%C3%B1"));
        // The user name is stored as plain text, already trimmed.
        QCOMPARE(f.prefs->getString("orvo_auth_username").value_or(QString()), user);
        // The password is stored in protected form; unprotecting it gives back the trimmed
        // original.
        QCOMPARE(f.secrets.unprotect(f.prefs->getString("orvo_auth_password").value_or(QString())), password);

        // The attempt line shows the address with the password masked.
        const QString expected = QStringLiteral("🔥 INTENTANDO URL COMPLETA: ") + local.baseUrl()
            + QStringLiteral("/player_api.php?username=ana%20%C3%B1%26%2B%23!*'()~-_.&password=****");
        // The attempt line is the first logged line: the user name appears as sent, and the
        // password value is replaced by four asterisks.
        QCOMPARE(log.lines().value(0), expected);
    }

    // What the portal answers, and whether that logs in (status 200, JSON).
    void authAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("loggedIn");
        // Empty when the login writes nothing after the attempt line.
        QTest::addColumn<QString>("line"); // expected line after the attempt, if any

        // Only integer 1, the text "1" and true authenticate; the real 1.0 and the text "true"
        // further down do not.
        QTest::newRow("auth number 1") << QByteArray("{\"user_info\":{\"auth\":1}}") << true << "";
        QTest::newRow("auth text 1") << QByteArray("{\"user_info\":{\"auth\":\"1\"}}") << true << "";
        QTest::newRow("auth true") << QByteArray("{\"user_info\":{\"auth\":true}}") << true << "";
        // A top-level auth counts only beside a user_info object with no usable auth of its own;
        // with no user_info, or a text user_info, login fails.
        QTest::newRow("auth 1 at top beside empty user_info") << QByteArray("{\"auth\":1,\"user_info\":{}}") << true << "";
        QTest::newRow("null auth in user_info falls back to top") << QByteArray("{\"auth\":1,\"user_info\":{\"auth\":null}}") << true << "";
        QTest::newRow("auth 0") << QByteArray("{\"user_info\":{\"auth\":0}}") << false << "";
        QTest::newRow("auth text 0") << QByteArray("{\"user_info\":{\"auth\":\"0\"}}") << false << "";
        QTest::newRow("auth false") << QByteArray("{\"user_info\":{\"auth\":false}}") << false << "";
        QTest::newRow("auth text true") << QByteArray("{\"user_info\":{\"auth\":\"true\"}}") << false << "";
        QTest::newRow("auth real 1.0") << QByteArray("{\"user_info\":{\"auth\":1.0}}") << false << "";
        QTest::newRow("auth 1 at top without user_info") << QByteArray("{\"auth\":1}") << false << "";
        QTest::newRow("user_info is a text") << QByteArray("{\"auth\":1,\"user_info\":\"yes\"}") << false << "";
        QTest::newRow("user_info without auth") << QByteArray("{\"user_info\":{\"username\":\"demo\"}}") << false << "";
        // A top-level array or number is logged with its JSON type name, "list" or "integer".
        QTest::newRow("a list") << QByteArray("[{\"user_info\":{\"auth\":1}}]") << false
                                << "❌ Respuesta no es un mapa JSON: list";
        QTest::newRow("a number") << QByteArray("1") << false << "❌ Respuesta no es un mapa JSON: integer";
        // A top-level JSON string is logged as text, with its value.
        QTest::newRow("a JSON string") << QByteArray("\"hola\"") << false
                                       << "❌ El servidor devolvió texto en lugar de JSON: hola";
        // JSON null fails without any line.
        QTest::newRow("JSON null") << QByteArray("null") << false << "";
    }
    void authAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, loggedIn);
        QFETCH(QString, line);
        // The shared portal answers with this body and status 200 until init clears it.
        QVERIFY(portal->respond("login", 200, "application/json", body));
        Fixture f;
        LogCapture log;
        QCOMPARE(f.login(portal->baseUrl()), loggedIn);
        // Stored credentials exist exactly when the login succeeded.
        QCOMPARE(f.repo.hasStoredCredentials(), loggedIn);
        // These answers list no output formats, so that key stays absent.
        QStringList expected = kSessionKeys;
        // These bodies carry no allowed_output_formats, so a successful login writes only the
        // other five keys.
        expected.removeOne(QStringLiteral("orvo_auth_allowed_output_formats"));
        QCOMPARE(f.presentSessionKeys(), loggedIn ? expected : QStringList());
        // At most one line follows the attempt line for each of these answers.
        QCOMPARE(linesAfterAttempt(log), line.isEmpty() ? QStringList() : QStringList{line});
    }

    // Every failure ends in false with its line (or none), and leaves an
    // earlier stored session as it was.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("lines");

        // The note holds 250 x's, so the body is longer than 200 bytes and the line shows its
        // first 200 followed by "...".
        const QByteArray longText = QByteArray("{\"user_info\":{\"auth\":1,\"note\":\"") + QByteArray(250, 'x') + "\"}}";
        QTest::newRow("JSON declared as HTML, long") << 200 << "text/html" << longText
            << QStringList{QStringLiteral("❌ El servidor devolvió texto en lugar de JSON: ") + QString::fromUtf8(longText.left(200)) + "..."};
        QTest::newRow("short text") << 200 << "text/plain" << QByteArray("Bienvenido")
            << QStringList{QStringLiteral("❌ El servidor devolvió texto en lugar de JSON: Bienvenido")};
        // Exactly 200 characters are shown whole, with no "...", which marks the boundary of the
        // cut.
        QTest::newRow("exactly 200 characters") << 200 << "text/plain" << QByteArray(200, 'y')
            << QStringList{QStringLiteral("❌ El servidor devolvió texto en lugar de JSON: ") + QString(200, 'y')};
        // An empty body with no content type counts as text and gives the line with nothing after
        // the colon.
        QTest::newRow("empty without content type") << 200 << "" << QByteArray()
            << QStringList{QStringLiteral("❌ El servidor devolvió texto en lugar de JSON: ")};
        // The same empty body declared as JSON fails without a line.
        QTest::newRow("empty declared as JSON") << 200 << "application/json" << QByteArray() << QStringList{};
        // From status 500 up, the status and the body are each logged, whatever the content type.
        QTest::newRow("status 500") << 500 << "text/plain" << QByteArray("boom")
            << QStringList{QStringLiteral("❌ STATUS CODE: 500"), QStringLiteral("❌ DATOS RESPUESTA: boom")};
        QTest::newRow("status 503 with JSON") << 503 << "application/json" << QByteArray("{\"e\":1}")
            << QStringList{QStringLiteral("❌ STATUS CODE: 503"), QStringLiteral("❌ DATOS RESPUESTA: {\"e\":1}")};
        // Below 500 the body is parsed as a normal answer; here it holds no auth, so login is
        // refused silently.
        QTest::newRow("401 with a JSON body") << 401 << "application/json" << QByteArray("{\"error\":\"unauthorized\"}")
            << QStringList{};
        QTest::newRow("404 with a JSON body") << 404 << "application/json"
            << QByteArray("{\"user_info\":{\"auth\":0}}") << QStringList{};
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, lines);

        // The earlier session is stored with the alias "Antes" so that its survival can be checked
        // below.
        Fixture f;
        // An earlier session, stored by a successful login.
        QVERIFY(f.login(portal->baseUrl(), "demo", "demo", "Antes"));
        // A snapshot of the whole file, compared after the failed attempt to show nothing was
        // rewritten or lost.
        const json before = f.fileOnDisk();

        QVERIFY(portal->respond("login", status, contentType, body));
        LogCapture log;
        // Different credentials and alias, so any partial write from the failed attempt would show
        // in the file.
        QVERIFY(!f.login(portal->baseUrl(), "otra", "otro", "Nueva"));
        QCOMPARE(linesAfterAttempt(log), lines);
        QVERIFY(f.fileOnDisk() == before);
        QCOMPARE(f.prefs->getString("orvo_auth_alias").value_or(QString()), QStringLiteral("Antes"));
        QVERIFY(f.repo.hasStoredCredentials());
    }

    // What kind of failure each answer is, as the login screen receives it.
    void outcomeKinds_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // When set, the portal is told to misbehave in this way instead of answering with status
        // and body.
        QTest::addColumn<QString>("fault"); // a transport fault of the portal instead
        QTest::addColumn<int>("kind");
        using K = LoginResult::Kind;
        QTest::newRow("accepted") << 200 << QByteArray("{\"user_info\":{\"auth\":1}}") << "" << int(K::Accepted);
        QTest::newRow("auth 0") << 200 << QByteArray("{\"user_info\":{\"auth\":0}}") << "" << int(K::Refused);
        QTest::newRow("401 with a JSON body") << 401 << QByteArray("{\"error\":\"unauthorized\"}") << ""
                                              << int(K::Refused);
        QTest::newRow("a list") << 200 << QByteArray("[1]") << "" << int(K::UnreadableAnswer);
        QTest::newRow("JSON null") << 200 << QByteArray("null") << "" << int(K::UnreadableAnswer);
        // A status of 500 or more is treated like no answer, even with a JSON body.
        QTest::newRow("status 500") << 500 << QByteArray("{\"e\":1}") << "" << int(K::NoAnswer);
        QTest::newRow("malformed JSON") << 0 << QByteArray() << "malformed" << int(K::UnreadableAnswer);
        // arg=3000 makes the portal wait 3000 ms, longer than the 400 ms timeout set below, so the
        // request times out.
        QTest::newRow("receive time-out") << 0 << QByteArray() << "slow" << int(K::NoAnswer);
    }
    void outcomeKinds()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, fault);
        QFETCH(int, kind);
        if (fault.isEmpty())
            QVERIFY(portal->respond("login", status, "application/json", body));
        else
            QVERIFY(portal->control(QStringLiteral("/__control/api?action=login&kind=%1&arg=3000").arg(fault)));
        Fixture f;
        // Keeps the time-out rows fast: the client gives up after 400 ms.
        f.repo.setRequestTimeoutMs(400);
        // A password with an apostrophe, checked below never to appear in the message shown to the
        // user.
        const LoginResult result = f.attempt(portal->baseUrl(), "s3cr'et");
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.ok(), kind == int(LoginResult::Kind::Accepted));
        // A failed result always carries a message, and an accepted one never does.
        QCOMPARE(result.message.isEmpty(), result.ok());
        QVERIFY2(!result.message.contains(QLatin1String("s3cr")), qPrintable(result.message));
    }

    // A 401 whose body authenticates still logs in: statuses below 500 are
    // answers to parse.
    void status4xxBodyIsParsed()
    {
        // Status 401 with an authenticating body, as in the comment above.
        QVERIFY(portal->respond("login", 401, "application/json", "{\"user_info\":{\"auth\":1}}"));
        Fixture f;
        QVERIFY(f.login(portal->baseUrl()));
    }

    void transportErrors_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("malformed JSON") << "malformed";
        // Split at ':' below into the fault kind and its argument, here a 3000 ms delay.
        QTest::newRow("receive time-out") << "slow:3000";
        QTest::newRow("refused connection") << "refused";
    }
    void transportErrors()
    {
        QFETCH(QString, fault);
        Fixture f;
        f.repo.setRequestTimeoutMs(400);
        QString address = portal->baseUrl();
        std::unique_ptr<FakePortal> closed;
        // A refused connection comes from an address where nothing listens, not from a fault of
        // the shared portal.
        if (fault == QLatin1String("refused")) {
            closed = std::make_unique<FakePortal>();
            address = closed->baseUrl();
            // Starting and then destroying a portal gives an address whose port has just been
            // released.
            closed.reset(); // nothing listens there any more
        } else {
            // "malformed" has no ':', so parts.value(1) gives an empty argument instead of reading
            // past the end.
            const QStringList parts = fault.split(':');
            QVERIFY(portal->control(QStringLiteral("/__control/api?action=login&kind=%1&arg=%2")
                                        .arg(parts[0], parts.value(1))));
        }
        LogCapture log;
        QVERIFY(!f.login(address, "s3cr'et"));
        const QStringList after = linesAfterAttempt(log);
        // Every transport error gives exactly one line after the attempt line.
        QCOMPARE(after.size(), 1);
        // The length check requires some detail after the "❌ ERROR: " prefix, not just the prefix
        // itself.
        QVERIFY2(after[0].startsWith(QStringLiteral("❌ ERROR: ")) && after[0].size() > 10, qPrintable(after[0]));
        QVERIFY(f.presentSessionKeys().isEmpty());
    }

    // Neither the attempt line nor a failure line shows the password, even
    // when the portal echoes it or it holds characters that end a query value.
    void passwordNeverLogged()
    {
        // Contains an apostrophe, a double quote and a space; encoded the way encodesCredentials
        // shows, this becomes "pa'ss%22wo%20rd".
        const QString password = QStringLiteral("pa'ss\"wo rd");
        const QByteArray encoded = "pa'ss%22wo%20rd";
        // The body echoes the password both raw and encoded, and text/html makes the repository
        // log the body as text.
        QVERIFY(portal->respond("login", 200, "text/html",
                                QByteArray("echo: ") + password.toUtf8() + " / " + encoded));
        Fixture f;
        LogCapture log;
        QVERIFY(!f.login(portal->baseUrl(), password));
        // A 500 logs the body too, again with the raw password in it.
        QVERIFY(portal->respond("login", 500, "text/plain", "failed for " + password.toUtf8()));
        QVERIFY(!f.login(portal->baseUrl(), password));
        // Two attempt lines, one text line for the first answer, and a status line plus a body
        // line for the second: five in all.
        QCOMPARE(log.lines().size(), 5);
        for (const QString &l : log.lines()) {
            // The raw form, the encoded form and a fragment of the encoded form are each checked,
            // so no partly masked copy slips through either.
            QVERIFY2(!l.contains(password) && !l.contains(QString::fromLatin1(encoded)) && !l.contains("ss%22"),
                     qPrintable(l));
        }
    }

    // The six keys go to disk together, in one rewrite that has finished
    // when the login answers; the password only in protected form.
    void storesSessionOnDisk()
    {
        const QString password = QStringLiteral("clave-secreta-9");
        FakePortal local({"--password", password});
        QVERIFY(local.isRunning());
        Fixture f;
        QList<QStringList> commits;
        // Called with the content of each commit before it is written; returning true lets the
        // commit go ahead while the keys it contains are recorded.
        f.prefs->setBeforeCommitHook([&](const QByteArray &content) {
            commits << sessionKeysIn(content);
            return true;
        });
        // Counts how often the protection key is looked up on the UI thread and on other threads;
        // it must exist before the login starts.
        KeyLookUps keyLookUps(f.secrets);
        // Every field is padded with spaces to show that trimmed values are what gets stored.
        QVERIFY(f.login(QStringLiteral(" http://%1/ ").arg(hostPort(local)), password + " ", " demo", " Mi Lista "));
        // The password was sealed off the UI thread (the key may come from a slow keyring).
        QCOMPARE(keyLookUps.onUiThread.load(), 0);
        QVERIFY(keyLookUps.elsewhere.load() > 0);
        // One rewrite holds all six keys in order; a commit per key would leave a half-written
        // session on disk if the app stopped in between.
        QCOMPARE(commits.size(), 1);
        QCOMPARE(commits[0], kSessionKeys);

        QFile raw(f.prefs->filePath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray text = raw.readAll();
        // The clear-text password does not appear anywhere in the raw file.
        QVERIFY(!text.contains(password.toUtf8()));
        const json file = json::parse(text.toStdString());
        QVERIFY(file.at("orvoapp.orvo_auth_alias") == json("Mi Lista"));
        QVERIFY(file.at("orvoapp.orvo_auth_username") == json("demo"));
        QVERIFY(file.at("orvoapp.orvo_auth_dns") == json(local.baseUrl().toStdString()));
        QVERIFY(file.at("orvoapp.orvo_is_logged_in") == json(true));
        // This portal's default answer lists these two formats, stored as a JSON array.
        QVERIFY(file.at("orvoapp.orvo_auth_allowed_output_formats") == json::parse(R"(["m3u8","ts"])"));
        const QString stored = QString::fromStdString(file.at("orvoapp.orvo_auth_password").get<std::string>());
        // The stored value is the protected form, not the password.
        QVERIFY(SecretProtection::isProtected(stored));

        // A fresh store reading the same file sees the session and the password.
        auto reopened = PreferencesStore::open(f.folder);
        SecretProtection secrets(f.folder, SecretProtection::KeyStore::FileOnly);
        AuthRepositoryImpl again(f.http, *reopened, secrets);
        QVERIFY(again.hasStoredCredentials());
        // Works only because the new SecretProtection uses the same folder and key store as the
        // one that sealed the password.
        QCOMPARE(secrets.unprotect(reopened->getString("orvo_auth_password").value_or(QString())), password);
    }

    void logoutRemovesKeys()
    {
        Fixture f;
        QVERIFY(f.login(portal->baseUrl()));
        // The home screen's last category goes with the session, last.
        f.prefs->setString(QStringLiteral("orvo_last_category_id"), QStringLiteral("3"));
        QList<QStringList> commits;
        // Installed after the login so that only the commits made by logout are recorded.
        f.prefs->setBeforeCommitHook([&](const QByteArray &content) {
            commits << sessionKeysIn(content);
            return true;
        });
        bool done = false;
        QObject context;
        f.repo.logout(&context, [&] { done = true; });
        QTRY_VERIFY(done);
        // Exactly one commit, and it holds no session key, so the session is gone from disk by the
        // time the callback runs.
        QCOMPARE(commits.size(), 1); // written before logout completes
        QCOMPARE(commits[0], QStringList());
        QVERIFY(!f.prefs->contains(QStringLiteral("orvo_last_category_id")));
        QVERIFY(!f.repo.hasStoredCredentials());
        // A freshly opened store on the folder has no address either.
        QVERIFY(PreferencesStore::open(f.folder)->getString("orvo_auth_dns") == std::nullopt);

        // The next login writes all the keys again.
        QVERIFY(f.login(portal->baseUrl()));
        // A login after logout writes all six keys, allowed output formats included, as the shared
        // portal's default answer lists them.
        QCOMPARE(f.presentSessionKeys(), kSessionKeys);
    }

    // The account's allowed formats are kept with the session as the portal
    // sent them; a login whose answer has none forgets an earlier list.
    void keepsTheAllowedOutputFormats_data()
    {
        // Inserted into user_info after auth and username; an empty value leaves the member out.
        QTest::addColumn<QByteArray>("member"); // inside user_info; empty: absent
        // Parsed and compared with the file; an empty value means the key must be absent.
        QTest::addColumn<QByteArray>("stored"); // JSON; empty: no key
        QTest::newRow("a list") << QByteArray(R"("allowed_output_formats":["m3u8"])") << QByteArray(R"(["m3u8"])");
        QTest::newRow("an empty list") << QByteArray(R"("allowed_output_formats":[])") << QByteArray("[]");
        // Only non-empty texts are kept, and trimmed: " ts " becomes "ts", while 5, null and ""
        // are dropped.
        QTest::newRow("texts of the list only")
            << QByteArray(R"("allowed_output_formats":[" ts ",5,null,"m3u8",""])") << QByteArray(R"(["ts","m3u8"])");
        // A text is split at commas and its parts trimmed, so "m3u8, ts" becomes ["m3u8","ts"].
        QTest::newRow("a comma-separated text")
            << QByteArray(R"("allowed_output_formats":"m3u8, ts")") << QByteArray(R"(["m3u8","ts"])");
        QTest::newRow("absent") << QByteArray() << QByteArray();
        // null, an object or a missing member all remove the key, so the earlier list does not
        // outlive this login.
        QTest::newRow("null") << QByteArray(R"("allowed_output_formats":null)") << QByteArray();
        QTest::newRow("an object") << QByteArray(R"("allowed_output_formats":{"ts":1})") << QByteArray();
    }
    void keepsTheAllowedOutputFormats()
    {
        QFETCH(QByteArray, member);
        QFETCH(QByteArray, stored);
        Fixture f;
        // An earlier list, written directly, that the login must replace or remove.
        f.prefs->setRaw(QStringLiteral("orvo_auth_allowed_output_formats"), json::array({"earlier"}));
        QByteArray info = R"("auth":1,"username":"demo")";
        if (!member.isEmpty())
            info += ',' + member;
        // The shared portal answers with the assembled user_info; init clears this before the next
        // row.
        QVERIFY(portal->respond("login", 200, "application/json", R"({"user_info":{)" + info + "}}"));
        QVERIFY(f.login(portal->baseUrl()));
        const json file = f.fileOnDisk();
        if (stored.isEmpty())
            QVERIFY(!file.contains("orvoapp.orvo_auth_allowed_output_formats"));
        else
            QVERIFY(file.at("orvoapp.orvo_auth_allowed_output_formats") == json::parse(stored.toStdString()));

        bool done = false;
        QObject context;
        // Logout removes the formats key whatever the login stored.
        f.repo.logout(&context, [&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(!f.fileOnDisk().contains("orvoapp.orvo_auth_allowed_output_formats"));
    }

    void hasStoredCredentials_data()
    {
        // Members written straight into the file before any store is opened.
        QTest::addColumn<QByteArray>("file"); // members of the preferences file
        QTest::addColumn<bool>("stored");
        // A session needs the flag as boolean true and the address as a non-empty text; user name
        // and password are not checked.
        QTest::newRow("flag and address") << QByteArray("\"orvoapp.orvo_is_logged_in\":true,\"orvoapp.orvo_auth_dns\":\"http://h\"") << true;
        QTest::newRow("no user name or password needed") << QByteArray("\"orvoapp.orvo_is_logged_in\":true,\"orvoapp.orvo_auth_dns\":\"x\"") << true;
        QTest::newRow("flag with empty address") << QByteArray("\"orvoapp.orvo_is_logged_in\":true,\"orvoapp.orvo_auth_dns\":\"\"") << false;
        QTest::newRow("flag without address") << QByteArray("\"orvoapp.orvo_is_logged_in\":true") << false;
        QTest::newRow("flag false") << QByteArray("\"orvoapp.orvo_is_logged_in\":false,\"orvoapp.orvo_auth_dns\":\"http://h\"") << false;
        QTest::newRow("no flag") << QByteArray("\"orvoapp.orvo_auth_dns\":\"http://h\"") << false;
        // The text "true" is not the boolean, so it does not count.
        QTest::newRow("flag written as text") << QByteArray("\"orvoapp.orvo_is_logged_in\":\"true\",\"orvoapp.orvo_auth_dns\":\"http://h\"") << false;
        // An address that is not text is treated like no address.
        QTest::newRow("address written as number") << QByteArray("\"orvoapp.orvo_is_logged_in\":true,\"orvoapp.orvo_auth_dns\":5") << false;
        // The file is "{}", a JSON object with no members.
        QTest::newRow("empty store") << QByteArray() << false;
    }
    void hasStoredCredentials()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, stored);
        TempHome home;
        const QString folder = home.path() + QStringLiteral("/prefs");
        QVERIFY(QDir().mkpath(folder));
        // Written under the store's own file name, so PreferencesStore::open reads it as existing
        // preferences.
        QFile out(folder + QLatin1Char('/') + QLatin1String(PreferencesStore::kFileName));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{" + file + "}");
        out.close();
        // Opened only after the file is written, so it sees these members from the start.
        auto prefs = PreferencesStore::open(folder);
        SecretProtection secrets(folder, SecretProtection::KeyStore::FileOnly);
        HttpClient http;
        AuthRepositoryImpl repo(http, *prefs, secrets);
        QCOMPARE(repo.hasStoredCredentials(), stored);
    }

    // The login finishes and stores the session even when its caller is
    // gone; only the caller's continuation is dropped.
    void callerGoneBeforeAnswer()
    {
        // The portal waits 300 ms before answering, giving time to delete the context while the
        // request is still running.
        QVERIFY(portal->control(QStringLiteral("/__control/api?action=login&kind=slow&arg=300")));
        Fixture f;
        bool called = false;
        auto *context = new QObject;
        f.repo.login("Mi Lista", portal->baseUrl(), "demo", "demo", context, [&](const LoginResult &) { called = true; });
        // Deleted before any answer can arrive.
        delete context;
        // The session is stored even though nobody is waiting for the result.
        QTRY_VERIFY_WITH_TIMEOUT(f.repo.hasStoredCredentials(), 5000);
        // Gives a late callback a chance to run before checking that it never did.
        QTest::qWait(50);
        QVERIFY(!called);
    }

private:
    // Created in initTestCase and kept across all tests; init resets its login behaviour before
    // each one.
    std::unique_ptr<FakePortal> portal;
};

// Creates a QCoreApplication with no GUI, whose event loop the waits above spin, and runs every
// private slot as a test.
QTEST_GUILESS_MAIN(TestAuthRepository)
#include "tst_auth_repository.moc"
