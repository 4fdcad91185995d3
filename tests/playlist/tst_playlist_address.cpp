// What a playlist's address says: the portal account of the provider API's
// own playlist form, whether it holds credentials, and how the log masks it.
#include "core/platform/log.h"
#include "playlist/playlist_address.h"

#include <QtTest>

using namespace orvo;

class TstPlaylistAddress : public QObject
{
    Q_OBJECT

private slots:
    void portalAccount_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPortal");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("m3u_plus") << "http://Portal.Example:8080/get.php?username=ana&password=clave&type=m3u_plus&output=ts"
                                  << true << "http://portal.example:8080" << "ana" << "clave";
        QTest::newRow("typed without scheme") << "portal.example/get.php?username=ana&password=clave&type=m3u"
                                              << true << "http://portal.example" << "ana" << "clave";
        QTest::newRow("https, default port dropped") << "https://portal.example:443/get.php?type=m3u_plus&password=c&username=a"
                                                     << true << "https://portal.example" << "a" << "c";
        QTest::newRow("no type") << "http://p.example/get.php?username=a&password=c" << true << "http://p.example" << "a" << "c";
        QTest::newRow("encoded values, + is a space") << "http://p.example/get.php?username=ana%40casa&password=a+b%26c%2B&type=m3u_plus"
                                                      << true << "http://p.example" << "ana@casa" << "a b&c+";
        QTest::newRow("keys in capitals") << "http://p.example/GET.PHP?USERNAME=a&Password=c" << true << "http://p.example" << "a" << "c";
        QTest::newRow("the last of a repeated key") << "http://p.example/get.php?username=a&password=x&password=c"
                                                    << true << "http://p.example" << "a" << "c";
        QTest::newRow("another type") << "http://p.example/get.php?username=a&password=c&type=enigma22_script" << false << "" << "" << "";
        QTest::newRow("no user name") << "http://p.example/get.php?username=&password=c&type=m3u" << false << "" << "" << "";
        QTest::newRow("no password") << "http://p.example/get.php?username=a&type=m3u" << false << "" << "" << "";
        QTest::newRow("under a path") << "http://p.example/panel/get.php?username=a&password=c" << false << "" << "" << "";
        QTest::newRow("a plain playlist") << "http://p.example/lista.m3u" << false << "" << "" << "";
        QTest::newRow("a file") << "file:///home/ana/get.php?username=a&password=c" << false << "" << "" << "";
    }
    void portalAccount()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPortal);
        const std::optional<PortalAccountAddress> account = portalAccountFromPlaylistAddress(address);
        QCOMPARE(account.has_value(), isPortal);
        if (!account)
            return;
        QTEST(account->server, "server");
        QTEST(account->username, "username");
        QTEST(account->password, "password");
    }

    // Addresses that hold credentials, and how the log shows them.
    void credentials_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("holds");
        QTest::addColumn<QString>("logged");
        QTest::newRow("get.php") << "http://p.example/get.php?username=ana&password=clave&type=m3u_plus"
                                 << true << "http://p.example/get.php?username=ana&password=****&type=m3u_plus";
        QTest::newRow("user information") << "https://ana:clave@listas.example/tv.m3u" << true << "https://ana:****@listas.example/tv.m3u";
        QTest::newRow("a user alone") << "https://ana@listas.example/tv.m3u" << true << "https://ana@listas.example/tv.m3u";
        QTest::newRow("pass and pwd") << "http://l.example/tv.m3u?user=ana&pass=clave" << true << "http://l.example/tv.m3u?user=ana&pass=****";
        QTest::newRow("pwd") << "http://l.example/tv.m3u?pwd=clave" << true << "http://l.example/tv.m3u?pwd=****";
        QTest::newRow("a token") << "http://l.example/tv.m3u?token=abc123" << true << "http://l.example/tv.m3u?token=****";
        QTest::newRow("a playlist path") << "http://p.example/playlist/ana/clave/m3u_plus" << true
                                         << "http://p.example/playlist/ana/****/m3u_plus";
        QTest::newRow("a live path") << "http://p.example/live/ana/clave/7.ts" << true << "http://p.example/live/ana/****/7.ts";
        QTest::newRow("the short form") << "http://p.example:8080/ana/clave/7.ts" << true << "http://p.example:8080/ana/****/7.ts";
        QTest::newRow("the short form, no extension") << "http://p.example/ana/clave/7" << true << "http://p.example/ana/****/7";
        QTest::newRow("a timeshift path") << "http://p.example/timeshift/ana/clave/60/2026-12-16:20-30/7.ts" << true
                                          << "http://p.example/timeshift/ana/****/60/2026-12-16:20-30/7.ts";
        QTest::newRow("none") << "https://listas.example/es/tdt.m3u" << false << "https://listas.example/es/tdt.m3u";
        QTest::newRow("a query without credentials") << "https://l.example/tv.m3u?region=es" << false << "https://l.example/tv.m3u?region=es";
        QTest::newRow("a file") << "/home/ana/tv.m3u" << false << "/home/ana/tv.m3u";
    }
    void credentials()
    {
        QFETCH(QString, address);
        QTEST(addressHoldsCredentials(address), "holds");
        QTEST(maskSecrets(address), "logged");
    }

    // The mask also finds addresses inside a line of text.
    void maskInsideALine()
    {
        QCOMPARE(maskSecrets("❌ Lista M3U no disponible: http://a:b@h/x.m3u y http://h/u/p/1.ts (HTTP 404)"),
                 QStringLiteral("❌ Lista M3U no disponible: http://a:****@h/x.m3u y http://h/u/****/1.ts (HTTP 404)"));
    }
};

QTEST_GUILESS_MAIN(TstPlaylistAddress)
#include "tst_playlist_address.moc"
