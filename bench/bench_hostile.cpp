// What hostile answers and files cost the UI thread: for each answer of an
// attacker's portal (through the real HTTP client and repositories against
// the local portal), the time to the result, the longest stall of the UI
// thread (a 1 ms timer records the largest gap, with the thread's own CPU
// time in it), the peak resident memory above the start of the case and the
// longest log line. Then a login with a valid 100 MB preferences file: the
// longest UI-thread stall while the session is stored, and the time until
// it is on disk.
// Run: scripts/bench (all benchmarks), or alone:
//   cmake --build BUILD --target bench_hostile orvo_fake_portal
//   BUILD/bench/bench_hostile [--real-deadline]
// The trickle ends at a 3 s deadline unless --real-deadline asks for the
// login's own 30 s.
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/login/auth_repository_impl.h"
#include "portal/catalogue/live_repository_impl.h"
#include "support/test_support.h"
#include "stall_monitor.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

using namespace orvo;

namespace {

const QString kPassword = QStringLiteral("s3cr3t-clave");

// Lets the peak resident size (VmHWM) start again from the current size.
void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Case {
    const char *name;
    const char *action; // the portal action the fault is set on
    const char *kind;
    const char *arg;
};

struct Figures {
    QString result;
    double ms = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
    double peakMb = 0;
    qsizetype longestLine = 0;
};

struct Scope {
    test::TempHome home;
    QString folder = home.path() + QStringLiteral("/prefs");
    std::unique_ptr<PreferencesStore> prefs;
    SecretProtection secrets{folder, SecretProtection::KeyStore::FileOnly};
    HttpClient http;
    std::unique_ptr<AuthRepositoryImpl> auth;
    std::unique_ptr<LiveRepositoryImpl> live;

    explicit Scope(const QByteArray &preferencesFile = {})
    {
        if (!preferencesFile.isEmpty()) {
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("/preferences.json"));
            if (f.open(QIODevice::WriteOnly))
                f.write(preferencesFile);
        }
        prefs = PreferencesStore::open(folder);
        auth = std::make_unique<AuthRepositoryImpl>(http, *prefs, secrets);
        live = std::make_unique<LiveRepositoryImpl>(http, *prefs, secrets);
    }
};

Figures measure(const std::function<void(std::function<void(QString)>)> &run)
{
    Figures f;
    test::LogCapture log;
    StallMonitor stalls;
    std::optional<QString> result;
    const double baseMb = procStatusKb("VmRSS:") / 1024.0;
    resetPeakRss();
    QElapsedTimer clock;
    stalls.start();
    clock.start();
    run([&](QString r) { result = std::move(r); });
    (void)test::waitUntil([&] { return result.has_value(); }, 120000);
    f.ms = clock.nsecsElapsed() / 1e6;
    stalls.stop();
    f.result = result.value_or(QStringLiteral("no result"));
    f.stallMs = stalls.longestMs();
    f.stallCpuMs = stalls.longestGapCpuMs();
    f.peakMb = procStatusKb("VmHWM:") / 1024.0 - baseMb;
    for (const QString &line : log.lines())
        f.longestLine = std::max(f.longestLine, line.size());
    return f;
}

void print(const char *name, const Figures &f)
{
    std::printf("  %-34s %-16s %9.0f %8.1f (%5.1f) %9.1f %8lld\n", name, qPrintable(f.result), f.ms, f.stallMs,
                f.stallCpuMs, f.peakMb, qlonglong(f.longestLine));
    std::fflush(stdout);
}

// About `bytes` of valid JSON: members of another program and a few of ours.
QByteArray bigPreferencesFile(qint64 bytes)
{
    QByteArray out = "{\"orvoapp.orvo_auth_alias\":\"Antes\"";
    const QByteArray filler(1000, 'x');
    for (int i = 0; out.size() < bytes; ++i)
        out += ",\"other.key" + QByteArray::number(i) + "\":\"" + filler + '"';
    return out + '}';
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool realDeadline = app.arguments().contains(QStringLiteral("--real-deadline"));
    test::FakePortal portal({"--password", kPassword});
    if (!portal.isRunning()) {
        std::printf("orvo_fake_portal did not start\n");
        return 1;
    }

    const Case cases[] = {
        {"login: field nested 100,000 deep", "login", "deep", "100000"},
        {"login: trickle, 1 byte per 200 ms", "login", "trickle", "200"},
        {"login: 50 MB page, status 500", "login", "huge", "50M"},
        {"login: 50 MB JSON, status 500", "login", "huge", "50M,json500"},
        {"login: 50 MB invalid JSON", "login", "huge", "50M,badjson"},
        {"login: 10 MB number", "login", "huge", "10M,number"},
        {"login: gzip bomb (1 GB inflated)", "login", "gzip", "1024M"},
        {"categories: nested 100,000 deep", "get_live_categories", "deep", "100000"},
        {"categories: 50 MB invalid JSON", "get_live_categories", "huge", "50M,badjson"},
        {"categories: 150 MB, over the cap", "get_live_categories", "huge", "150M,badjson"},
        {"categories: gzip over the cap", "get_live_categories", "gzip", "150M,mixed"},
    };
    std::printf("Hostile answers (result, ms to result, longest UI-thread gap ms (its CPU ms), "
                "peak RSS above start MB, longest log line)\n");
    for (const Case &c : cases) {
        portal.control(QStringLiteral("reset"));
        portal.control(QStringLiteral("api?action=%1&kind=%2&arg=%3")
                           .arg(QLatin1String(c.action), QLatin1String(c.kind), QLatin1String(c.arg)));
        // Bodies are built by the portal once; a first request warms it up.
        if (QLatin1String(c.kind) != QLatin1String("trickle") && QLatin1String(c.kind) != QLatin1String("deep")) {
            HttpClient warm;
            bool done = false;
            QObject context;
            warm.get(QUrl(portal.baseUrl() + "/player_api.php?username=demo&password=x&action=" + c.action), {},
                     &context, [&](HttpResult) { done = true; });
            (void)test::waitUntil([&] { return done; }, 120000);
        }
        Scope s;
        s.auth->setDeadlineMs(realDeadline ? AuthRepositoryImpl::kDeadlineMs : 3000);
        s.prefs->setString(QLatin1String(keys::kAuthDns), portal.baseUrl());
        s.prefs->setString(QLatin1String(keys::kAuthUsername), QStringLiteral("demo"));
        s.prefs->setString(QLatin1String(keys::kAuthPassword), s.secrets.protect(kPassword));
        s.prefs->setBool(QLatin1String(keys::kIsLoggedIn), true);
        s.prefs->flush();
        QObject context;
        const Figures f = measure([&](std::function<void(QString)> done) {
            if (QLatin1String(c.action) == QLatin1String("login")) {
                s.auth->login(QStringLiteral("Mi Lista"), portal.baseUrl(), kPassword, QStringLiteral("demo"),
                              &context, [done](const LoginResult &r) {
                                  done(r.ok() ? QStringLiteral("logged in") : QStringLiteral("refused"));
                              });
            } else {
                s.live->getLiveCategories(&context, [done](LoadResult<LiveCategoryList> r) {
                    done(QStringLiteral("%1 categories").arg(r.value.size()));
                });
            }
        });
        print(c.name, f);
    }

    // A valid but very large preferences file: storing the session must not
    // hold up the UI thread while the file is rewritten.
    portal.control(QStringLiteral("reset"));
    std::printf("\nLogin with a valid 100 MB preferences file\n");
    Scope s(bigPreferencesFile(100LL * 1024 * 1024));
    QObject context;
    const Figures f = measure([&](std::function<void(QString)> done) {
        s.auth->login(QStringLiteral("Mi Lista"), portal.baseUrl(), kPassword, QStringLiteral("demo"), &context,
                      [done](const LoginResult &r) { done(r.ok() ? QStringLiteral("logged in") : QStringLiteral("refused")); });
    });
    print("login, session stored", f);
    std::printf("  (login answers once the session is on disk: %.0f ms from the start)\n", f.ms);
    return 0;
}
