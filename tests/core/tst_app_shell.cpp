// The provider scope, the screen-size test, the theme and the log masking.
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/providers/platform_providers.h"
#include "core/providers/provider_scope.h"
#include "core/theme/app_theme.h"
#include "core/utils/device_utils.h"
#include "portal/catalogue/live_repository.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "portal/stream/live_url_builder.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QtTest>
#include <limits>

using namespace orvo;

namespace {

// Records when values of its kind are made and destroyed.
struct Tracked {
    // Logs "made" plus its name on construction and keeps a pointer to the value it was built
    // from, so a test can check which instance a provider's factory received.
    Tracked(QStringList &journal, QString name, Tracked *uses = nullptr)
        : journal(journal), name(std::move(name)), uses(uses)
    {
        // Reads the member, not the parameter: the parameter `name` has already been moved into
        // the member, so it would log an empty name.
        journal << QStringLiteral("made ") + this->name;
    }
    // Logging on destruction makes the journal show the order in which a scope tears its values
    // down.
    ~Tracked() { journal << QStringLiteral("gone ") + name; }
    // A reference, so the list must outlive every Tracked that writes to it; both providers write
    // to the namespace-level g_journal.
    QStringList &journal;
    QString name;
    // Not owned; null for a value built from nothing, such as the one baseProvider makes.
    Tracked *uses;
};

// Shared by both providers and kept across test functions, so each test that reads it clears it
// first.
QStringList g_journal;
const Provider<Tracked> baseProvider("baseProvider",
                                     [](ProviderScope &) { return std::make_unique<Tracked>(g_journal, "base"); });
// Reads baseProvider from the same scope inside its factory, so the first read of builtProvider
// makes base before built.
const Provider<Tracked> builtProvider("builtProvider", [](ProviderScope &scope) {
    return std::make_unique<Tracked>(g_journal, "built", &scope.read(baseProvider));
});

} // namespace

class TestAppShell : public QObject
{
    Q_OBJECT
private slots:
    // Equal addresses from repeated reads show that a scope makes one value per provider and hands
    // out that same instance every time.
    void providersAreCreatedOnceAndShared()
    {
        test::TempHome home;
        // The store is declared before the scope, so the scope is destroyed first and never refers
        // to a store that is already gone.
        auto store = PreferencesStore::open(home.path() + "/prefs");
        ProviderScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, *store);
        AuthRepository *auth = &scope.read(authRepositoryProvider);
        QCOMPARE(&scope.read(authRepositoryProvider), auth);
        QCOMPARE(&scope.read(liveRepositoryProvider), &scope.read(liveRepositoryProvider));
        QCOMPARE(&scope.read(liveUrlBuilderProvider), &scope.read(liveUrlBuilderProvider));
        // One HTTP client for both repositories, with the client-level time-outs.
        HttpClient *http = &scope.read(httpClientProvider);
        QCOMPARE(&scope.read(httpClientProvider), http);
        QCOMPARE(http->connectTimeoutMs, 15000);
        QCOMPARE(http->receiveTimeoutMs, 15000);
        // The override gives back the very object passed in, not one the scope made.
        QCOMPARE(&scope.read(sharedPreferencesProvider), store.get());
    }

    void storeWithoutOverrideIsAnError()
    {
        ProviderScope scope;
        QVERIFY_THROWS_EXCEPTION(UnimplementedError, scope.read(sharedPreferencesProvider));
        // Anything built on the store fails the same way, and nothing half-made is kept.
        QVERIFY_THROWS_EXCEPTION(UnimplementedError, scope.read(authRepositoryProvider));
        // The second read throws again rather than returning a cached value, so a failed build
        // leaves nothing stored for the provider.
        QVERIFY_THROWS_EXCEPTION(UnimplementedError, scope.read(authRepositoryProvider));
    }

    void tvFlagDefaultsToFalseAndTakesTheOverride()
    {
        ProviderScope scope;
        QCOMPARE(scope.read(isTelevisionDeviceProvider), false);
        ProviderScope overridden;
        // The factory replaces the default one only in this scope; the first scope above still
        // reads false.
        overridden.overrideWith(isTelevisionDeviceProvider, [](ProviderScope &) { return std::make_unique<bool>(true); });
        QCOMPARE(overridden.read(isTelevisionDeviceProvider), true);
    }

    // Values are made on first read, in the order they need each other, and
    // go in the reverse order: nothing outlives what it was made from.
    void valuesAreMadeLazilyAndGoInReverse()
    {
        g_journal.clear();
        {
            ProviderScope scope;
            // Nothing is made until the first read.
            QVERIFY(g_journal.isEmpty());
            // Reading built first triggers base inside built's factory, which is why "made base"
            // precedes "made built" below.
            Tracked &built = scope.read(builtProvider);
            QCOMPARE(built.uses, &scope.read(baseProvider));
            QCOMPARE(g_journal, (QStringList{"made base", "made built"}));
        }
        // Leaving the block destroys built before base, the reverse of their making.
        QCOMPARE(g_journal, (QStringList{"made base", "made built", "gone built", "gone base"}));
    }

    void overridesReplaceTheValue()
    {
        g_journal.clear();
        QStringList mine;
        // Made outside the scope, so "made fake" is the first entry in `mine` and its "gone" entry
        // comes only after the checks.
        Tracked fake(mine, "fake");
        {
            ProviderScope scope;
            // builtProvider gets &fake and base's own factory never runs, so g_journal never
            // records "made base".
            scope.overrideWithValue(baseProvider, fake);
            QCOMPARE(scope.read(builtProvider).uses, &fake);
            // A separate scope; the override in `scope` has no effect here.
            ProviderScope other;
            // `other` is declared after `scope`, so it is destroyed first, which puts "gone made"
            // into `mine` before `scope` logs "gone built".
            other.overrideWith(baseProvider, [&](ProviderScope &) { return std::make_unique<Tracked>(mine, "made"); });
            QCOMPARE(other.read(baseProvider).name, QStringLiteral("made"));
        }
        // A value the scope does not own stays; the one it made goes.
        QCOMPARE(mine, (QStringList{"made fake", "made made", "gone made"}));
        QCOMPARE(g_journal, (QStringList{"made built", "gone built"}));
    }

    // of() returns null before attachTo and the attached scope after it; once that scope is
    // destroyed, it returns null again.
    void enginesFindTheirScope()
    {
        ProviderScope scope;
        {
            QQmlEngine engine;
            QCOMPARE(ProviderScope::of(&engine), nullptr);
            scope.attachTo(engine);
            QCOMPARE(ProviderScope::of(&engine), &scope);
        }
        auto gone = std::make_unique<ProviderScope>();
        QQmlEngine engine;
        gone->attachTo(engine);
        // The scope goes while the engine lives on, which is the case the final check covers.
        gone.reset();
        QCOMPARE(ProviderScope::of(&engine), nullptr);
    }

    // The rows pin the boundary on the shorter side: 600 is not a TV layout and 601 is, whichever
    // side it is, and NaN in either dimension is never one.
    void televisionLayoutBySize_data()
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
    void televisionLayoutBySize()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(bool, tv);
        QCOMPARE(televisionLayoutFor(QSizeF(w, h)), tv);
    }

    void themeTablesAndTvFlag()
    {
        const ThemeData t = AppTheme::dark(false);
        // Exact ARGB values are compared, so any change to the palette or the text styles fails
        // here.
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
        // Checks the equality operator both ways: themes built with different flags must differ.
        QVERIFY(!(AppTheme::dark(true) == AppTheme::dark(false)));
    }

    void maskingHidesPasswords_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The path segment after the user name is masked and the segments around it are kept.
        QTest::newRow("stream address") << "http://h:8080/live/user/s3cret/101.ts"
                                        << "http://h:8080/live/user/****/101.ts";
        QTest::newRow("empty user") << "http://h/live//s3cret/1.ts" << "http://h/live//****/1.ts";
        // An address embedded in a longer message is found and masked, including a percent-encoded
        // password, and the trailing full stop is kept.
        QTest::newRow("inside an mpv message")
            << "[stream] Failed to open http://h/live/u/p%23w/7.ts." << "[stream] Failed to open http://h/live/u/****/7.ts.";
        QTest::newRow("login query") << "http://h/player_api.php?username=u&password=p%20w"
                                     << "http://h/player_api.php?username=u&password=****";
        // A query value runs up to the next '&', so quotes inside it are masked too and the
        // following parameter stays.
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
        // Non-ASCII text, including an emoji, reaches the sink unchanged.
        log(QStringLiteral("🔥 una línea"));
        QCOMPARE(capture.lines(), QStringList{QStringLiteral("🔥 una línea")});
    }
};

QTEST_MAIN(TestAppShell)
#include "tst_app_shell.moc"
