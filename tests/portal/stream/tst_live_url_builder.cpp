// The stream address of a channel, read from the stored session on every
// call, with credentials and identifier as percent-encoded path segments.
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/stream/live_url_builder.h"
#include "portal/login/auth_repository.h"
#include "support/test_support.h"

#include <QUrl>
#include <QtTest>

using namespace orvo;

// Each test builds its own Session in a fresh temporary home, so keys stored for one row never
// reach the next.
class TestLiveUrlBuilder : public QObject
{
    Q_OBJECT

    struct Session {
        // Declared first so it is destroyed last. Members are destroyed in reverse order, so the
        // builder, secrets and preferences all go before their folder.
        std::unique_ptr<test::TempHome> home;
        std::unique_ptr<PreferencesStore> prefs;
        std::unique_ptr<SecretProtection> secrets;
        std::unique_ptr<LiveUrlBuilder> builder;
    };

    // The order follows the dependencies: preferences open inside the home, secrets use the
    // preferences folder, and the builder keeps references to both.
    static Session makeSession()
    {
        Session s;
        s.home = std::make_unique<test::TempHome>();
        s.prefs = PreferencesStore::open(s.home->path() + "/prefs");
        s.secrets = std::make_unique<SecretProtection>(s.prefs->folder(), SecretProtection::KeyStore::FileOnly);
        s.builder = std::make_unique<LiveUrlBuilder>(*s.prefs, *s.secrets);
        // Only the unique_ptrs move, not the objects they own, so the builder's references to
        // prefs and secrets stay valid in the caller's copy.
        return s;
    }

    // An invalid QVariant leaves the key unwritten, which is how rows tell "no address" apart from
    // "empty address". The password is stored protected, as the builder expects.
    static void store(Session &s, const QVariant &dns, const QVariant &user, const QVariant &password)
    {
        if (dns.isValid())
            s.prefs->setString(keys::kAuthDns, dns.toString());
        if (user.isValid())
            s.prefs->setString(keys::kAuthUsername, user.toString());
        if (password.isValid())
            s.prefs->setString(keys::kAuthPassword, s.secrets->protect(password.toString()));
    }

private slots:
    void buildsTheAddress_data()
    {
        QTest::addColumn<QVariant>("dns");
        QTest::addColumn<QVariant>("user");
        QTest::addColumn<QVariant>("password");
        QTest::addColumn<QString>("streamId");
        QTest::addColumn<QString>("expected");

        const QVariant none;
        QTest::newRow("plain") << QVariant("http://tv.example:8080") << QVariant("demo") << QVariant("demo")
                               << "101" << "http://tv.example:8080/live/demo/demo/101.ts";
        // A single trailing slash on the server is dropped before "/live" is appended.
        QTest::newRow("one trailing slash goes") << QVariant("http://tv.example/") << QVariant("u") << QVariant("p")
                                                 << "7" << "http://tv.example/live/u/p/7.ts";
        // Only one slash is removed, so "//" still leaves an empty segment before "live".
        QTest::newRow("only one trailing slash goes") << QVariant("http://tv.example//") << QVariant("u")
                                                      << QVariant("p") << "7" << "http://tv.example//live/u/p/7.ts";
        // An absent or empty server gives an empty string rather than a relative path.
        QTest::newRow("no address") << none << QVariant("u") << QVariant("p") << "7" << "";
        QTest::newRow("empty address") << QVariant("") << QVariant("u") << QVariant("p") << "7" << "";
        // A missing user name or password still yields an address, with an empty segment in its
        // place.
        QTest::newRow("no user name") << QVariant("http://h") << none << QVariant("p") << "7" << "http://h/live//p/7.ts";
        QTest::newRow("no password") << QVariant("http://h") << QVariant("u") << none << "7" << "http://h/live/u//7.ts";
        QTest::newRow("empty identifier") << QVariant("http://h") << QVariant("u") << QVariant("p") << ""
                                          << "http://h/live/u/p/.ts";
        // Spaces are kept and encoded as %20, never trimmed away.
        QTest::newRow("not trimmed") << QVariant("http://h") << QVariant(" u") << QVariant("p ") << "7"
                                     << "http://h/live/%20u/p%20/7.ts";
        // A raw "#" or "?" would cut the address; "%" and "/" would change it.
        QTest::newRow("hash and question mark") << QVariant("http://h") << QVariant("u") << QVariant("a#b?c")
                                                << "7" << "http://h/live/u/a%23b%3Fc/7.ts";
        QTest::newRow("percent and slash") << QVariant("http://h") << QVariant("a/b") << QVariant("50%") << "x/y"
                                           << "http://h/live/a%2Fb/50%25/x%2Fy.ts";
        QTest::newRow("non-ASCII") << QVariant("http://h") << QVariant(QString::fromUtf8("peña")) << QVariant("p")
                                   << "7" << "http://h/live/pe%C3%B1a/p/7.ts";
        // RFC 3986 unreserved characters and sub-delimiters are legal in a path segment, so they
        // pass through literally.
        QTest::newRow("unreserved and sub-delimiters stay")
            << QVariant("http://h") << QVariant("a-b.c_d~e") << QVariant("!$&'()*+,;=") << "7"
            << "http://h/live/a-b.c_d~e/!$&'()*+,;=/7.ts";
        // ":" and "@" are legal path characters under RFC 3986, yet the builder still encodes
        // them.
        QTest::newRow("colon and at sign are encoded") << QVariant("http://h") << QVariant("a:b@c") << QVariant("p")
                                                       << "7" << "http://h/live/a%3Ab%40c/p/7.ts";
    }

    // A fresh session per row, so absent keys in one row really are absent.
    void buildsTheAddress()
    {
        QFETCH(QVariant, dns);
        QFETCH(QVariant, user);
        QFETCH(QVariant, password);
        QFETCH(QString, streamId);
        QFETCH(QString, expected);
        Session s = makeSession();
        store(s, dns, user, password);
        QCOMPARE(s.builder->buildLiveUrl(streamId), expected);
    }

    // The account's allowed formats, as login stored them, choose the suffix.
    void suffixFollowsTheAllowedFormats_data()
    {
        QTest::addColumn<QByteArray>("stored"); // JSON; empty: no key (an earlier version's session)
        QTest::addColumn<QString>("expected");
        // The builder picks .m3u8 only when the list names m3u8, in any letter case, and does not
        // name ts. Every other case gives .ts.
        QTest::newRow("no list stored") << QByteArray() << "http://h/live/u/p/7.ts";
        QTest::newRow("empty list") << QByteArray("[]") << "http://h/live/u/p/7.ts";
        QTest::newRow("ts and more") << QByteArray(R"(["m3u8","ts","rtmp"])") << "http://h/live/u/p/7.ts";
        QTest::newRow("ts only") << QByteArray(R"(["ts"])") << "http://h/live/u/p/7.ts";
        QTest::newRow("m3u8 only") << QByteArray(R"(["m3u8"])") << "http://h/live/u/p/7.m3u8";
        QTest::newRow("m3u8 and rtmp") << QByteArray(R"(["rtmp","m3u8"])") << "http://h/live/u/p/7.m3u8";
        QTest::newRow("written in capitals") << QByteArray(R"(["M3U8"])") << "http://h/live/u/p/7.m3u8";
        QTest::newRow("neither known format") << QByteArray(R"(["rtmp"])") << "http://h/live/u/p/7.ts";
        // A hand-edited value of another kind is no list at all.
        QTest::newRow("a text") << QByteArray(R"("m3u8")") << "http://h/live/u/p/7.ts";
        // A non-text entry is skipped, not a reason to ignore the whole list.
        QTest::newRow("numbers in the list") << QByteArray(R"([1,"m3u8"])") << "http://h/live/u/p/7.m3u8";
    }

    void suffixFollowsTheAllowedFormats()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, expected);
        Session s = makeSession();
        store(s, QVariant("http://h"), QVariant("u"), QVariant("p"));
        // An empty value means the key is never written, unlike "[]", which stores an empty list.
        if (!stored.isEmpty())
            s.prefs->setRaw(keys::kAuthAllowedOutputFormats, nlohmann::json::parse(stored.toStdString()));
        QCOMPARE(s.builder->buildLiveUrl("7"), expected);
    }

    // Whatever the credentials hold, the address parses back into exactly
    // these segments: nothing is cut off into a query or a fragment.
    void credentialsSurviveParsing()
    {
        // StrictMode makes QUrl reject characters that should have been encoded, so a valid parse
        // shows the encoding is complete.
        Session s = makeSession();
        const QString user = QString::fromUtf8("us er#1?ñ");
        const QString password = QString::fromUtf8("p/a%s s?w#0rd&+");
        const QString id = "12 3";
        store(s, QVariant("https://portal.example:8443"), user, password);
        const QUrl url(s.builder->buildLiveUrl(id), QUrl::StrictMode);
        QVERIFY(url.isValid());
        QVERIFY(!url.hasQuery());
        QVERIFY(!url.hasFragment());
        QCOMPARE(url.host(), QString("portal.example"));
        const QStringList segments = url.path(QUrl::FullyEncoded).split('/');
        // A path starting with "/" splits into an empty first part, then live, user, password and
        // the file name.
        QCOMPARE(segments.size(), 5);
        QCOMPARE(segments[1], QString("live"));
        QCOMPARE(QUrl::fromPercentEncoding(segments[2].toUtf8()), user);
        QCOMPARE(QUrl::fromPercentEncoding(segments[3].toUtf8()), password);
        // No formats list is stored, so the suffix is ".ts".
        QCOMPARE(QUrl::fromPercentEncoding(segments[4].toUtf8()), id + ".ts");
    }

    // The password is stored protected and inserted in clear; a value
    // written by an earlier version in clear is taken as it is.
    void passwordIsReadBackFromItsStoredForm()
    {
        Session s = makeSession();
        store(s, QVariant("http://h"), QVariant("u"), QVariant("secret"));
        // The stored form differs from the clear text, showing protect() changed it before
        // storage.
        QVERIFY(s.prefs->getString(keys::kAuthPassword).value() != "secret");
        QCOMPARE(s.builder->buildLiveUrl("1"), QString("http://h/live/u/secret/1.ts"));
        // Written directly, bypassing protect(), yet the builder still inserts it unchanged.
        s.prefs->setString(keys::kAuthPassword, "legacy");
        QCOMPARE(s.builder->buildLiveUrl("1"), QString("http://h/live/u/legacy/1.ts"));
    }

    // Each call reads the session stored at that moment.
    void followsTheStoredSession()
    {
        Session s = makeSession();
        store(s, QVariant("http://one"), QVariant("a"), QVariant("1"));
        QCOMPARE(s.builder->buildLiveUrl("5"), QString("http://one/live/a/1/5.ts"));
        // With all four keys gone there is no server, so the next call gives an empty string.
        for (const char *k : {keys::kAuthDns, keys::kAuthUsername, keys::kAuthPassword, keys::kIsLoggedIn})
            s.prefs->remove(k);
        QCOMPARE(s.builder->buildLiveUrl("5"), QString());
        // The new server, with its trailing slash dropped, proves nothing from the first call was
        // cached.
        store(s, QVariant("http://two/"), QVariant("b"), QVariant("2"));
        QCOMPARE(s.builder->buildLiveUrl("5"), QString("http://two/live/b/2/5.ts"));
    }
};

// A console test needs no GUI application object.
QTEST_GUILESS_MAIN(TestLiveUrlBuilder)
#include "tst_live_url_builder.moc"
