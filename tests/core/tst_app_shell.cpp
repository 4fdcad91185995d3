// The provider scope, the screen-size test, the theme and the log masking.
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/providers/app_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/device_utils.h"
#include "core/utils/live_url_builder.h"
#include "features/auth/domain/auth_repository.h"
#include "features/live/domain/live_repository.h"
#include "support/test_support.h"

#include <QtTest>
#include <limits>

using namespace orvo;

class TestAppShell : public QObject
{
    Q_OBJECT
private slots:
    void providersAreCreatedOnceAndShared()
    {
        test::TempHome home;
        auto store = PreferencesStore::open(home.path() + "/prefs");
        AppProviders scope;
        scope.overrideSharedPreferences(store.get());
        AuthRepository *auth = &scope.authRepository();
        QCOMPARE(&scope.authRepository(), auth);
        QCOMPARE(&scope.liveRepository(), &scope.liveRepository());
        QCOMPARE(&scope.liveUrlBuilder(), &scope.liveUrlBuilder());
        // One HTTP client for both repositories, with the client-level time-outs.
        HttpClient *http = &scope.httpClient();
        QCOMPARE(&scope.httpClient(), http);
        QCOMPARE(http->connectTimeoutMs, 15000);
        QCOMPARE(http->receiveTimeoutMs, 15000);
        QCOMPARE(&scope.sharedPreferences(), store.get());
    }

    void storeWithoutOverrideIsAnError()
    {
        AppProviders scope;
        QVERIFY_THROWS_EXCEPTION(UnimplementedError, scope.sharedPreferences());
        // Anything built on the store fails the same way, and nothing half-made is kept.
        QVERIFY_THROWS_EXCEPTION(UnimplementedError, scope.authRepository());
    }

    void tvFlagDefaultsToFalseAndTakesTheOverride()
    {
        AppProviders scope;
        QCOMPARE(scope.isAndroidTV(), false);
        scope.overrideIsAndroidTV(true);
        QCOMPARE(scope.isAndroidTV(), true);
    }

    void isTvBySize_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<bool>("tv");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("startup window") << 1280.0 << 720.0 << true;
        QTest::newRow("minimum window") << 800.0 << 600.0 << false;
        QTest::newRow("shorter side exactly 600") << 600.0 << 900.0 << false;
        QTest::newRow("shorter side 601") << 601.0 << 900.0 << true;
        QTest::newRow("portrait 601") << 2000.0 << 601.0 << true;
        QTest::newRow("width not a number") << nan << 900.0 << false;
        QTest::newRow("height not a number") << 900.0 << nan << false;
    }
    void isTvBySize()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(bool, tv);
        QCOMPARE(isTV(QSizeF(w, h)), tv);
    }

    void themeTablesAndTvFlag()
    {
        const ThemeData t = AppTheme::dark(false);
        QCOMPARE(t.primary.rgba(), 0xFF00A8FFu);
        QCOMPARE(t.error.rgba(), 0xFFE53935u);
        QCOMPARE(t.surface.rgba(), 0xFF0D0D0Du);
        QCOMPARE(t.surfaceVariant.rgba(), 0xFF1A1A1Au);
        QCOMPARE(t.onSurfaceVariant.rgba(), 0xFFB0B0B0u);
        QCOMPARE(t.background.rgba(), 0xFF121212u);
        QCOMPARE(t.scaffoldBackground.rgba(), 0xFF000000u);
        QCOMPARE(t.headlineLarge, (TextStyle{28, 700, Qt::white}));
        QCOMPARE(t.bodyMedium, (TextStyle{14, 400, QColor::fromRgba(0xFFB0B0B0)}));
        QCOMPARE(t.appBarTitle, (TextStyle{20, 600, Qt::white}));
        QCOMPARE(t.inputFocusedBorderWidth, 2);
        QCOMPARE(t.buttonRadius, 12);
        // Without the TV flag the toolkit draws no overlays of its own.
        QCOMPARE(t.focusOverlay.alpha(), 0);
        QCOMPARE(t.pressHighlight.alpha(), 0);
        const ThemeData tv = AppTheme::dark(true);
        QCOMPARE(tv.focusOverlay.rgb(), QColor(0x21, 0x96, 0xF3).rgb());
        QCOMPARE(tv.focusOverlay.alpha(), 51);
        QVERIFY(tv.pressHighlightIsDefault);
        // Pure: two calls give equal themes.
        QCOMPARE(AppTheme::dark(true), AppTheme::dark(true));
        QVERIFY(!(AppTheme::dark(true) == AppTheme::dark(false)));
    }

    void maskingHidesPasswords_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("stream address") << "http://h:8080/live/user/s3cret/101.ts"
                                        << "http://h:8080/live/user/****/101.ts";
        QTest::newRow("empty user") << "http://h/live//s3cret/1.ts" << "http://h/live//****/1.ts";
        QTest::newRow("inside an mpv message")
            << "[stream] Failed to open http://h/live/u/p%23w/7.ts." << "[stream] Failed to open http://h/live/u/****/7.ts.";
        QTest::newRow("login query") << "http://h/player_api.php?username=u&password=p%20w"
                                     << "http://h/player_api.php?username=u&password=****";
        QTest::newRow("quote inside the value") << "x?password=ab'c\"d&y=1" << "x?password=****&y=1";
        QTest::newRow("query, not last") << "x?password=abc&action=get" << "x?password=****&action=get";
        QTest::newRow("nothing to mask") << "http://h/player_api.php" << "http://h/player_api.php";
    }
    void maskingHidesPasswords()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(maskSecrets(in), out);
    }

    void logGoesToTheSink()
    {
        test::LogCapture capture;
        log(QStringLiteral("🔥 una línea"));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("🔥 una línea")});
    }
};

QTEST_GUILESS_MAIN(TestAppShell)
#include "tst_app_shell.moc"
