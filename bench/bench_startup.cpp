// Start-up beside two yardsticks built in the same tree (bench/minimal_window.cpp):
// a minimal Qt Quick Controls window, and the same window loading and checking
// libmpv before its root (the floor of any program that keeps ORVO's start-up
// order). For each: process start to its first frame on screen, and the
// resident memory once it sits idle at its first screen. For ORVO also the
// first screen a user can use: the login form without a session, the home
// screen with a stored session (against the local portal); that is when the
// screen stops changing (ScreenWatch: a blinking cursor or a spinner does not
// count). The programs run alternately, ROUNDS times each; medians compared.
//
//   bench_startup [ROUNDS]   (default 9; scripts/bench runs it under xvfb-run)
//   BENCH_ORVO=/path/to/orvo_player bench_startup   measures another build
#include "program_driver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "screen_watch.h" // X11 last: its macros clash with Qt's names

namespace {

constexpr qint64 kQuietMs = 1500;   // no change this long: the screen is done
constexpr qint64 kGiveUpMs = 30000; // a start that takes longer failed
constexpr int kPageTransitionMs = 200; // the Material style's StackView replace

struct Run {
    double firstFrameMs = -1;
    double usableMs = -1; // the last change before the screen went quiet
    double idleRssMb = -1;
};

qint64 rssKbOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

// Starts `program`, waits for `marker` on its stderr (its first frame on
// screen) and for the screen to stop changing, lets it sit idle for a while,
// reads its memory and ends it.
Run measure(ScreenWatch &screen, const QString &program, const QStringList &args, const QByteArray &marker,
            const QProcessEnvironment &env)
{
    Run run;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    screen.reset();
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return run;
    QByteArray err;
    double lastChange = -1;
    while (clock.elapsed() < kGiveUpMs && p.state() == QProcess::Running) {
        p.waitForReadyRead(10);
        err += p.readAllStandardError();
        const double now = clock.nsecsElapsed() / 1e6;
        if (run.firstFrameMs < 0 && err.contains(marker))
            run.firstFrameMs = now;
        if (screen.changed())
            lastChange = now;
        if (run.firstFrameMs >= 0 && lastChange >= 0 && now - std::max(lastChange, run.firstFrameMs) >= kQuietMs)
            break;
    }
    if (run.firstFrameMs >= 0 && lastChange >= 0 && p.state() == QProcess::Running) {
        run.usableMs = std::max(lastChange, run.firstFrameMs);
        QThread::msleep(1500); // idle at its first screen
        run.idleRssMb = rssKbOf(p.processId()) / 1024.0;
    }
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::vector<double> firstFrame, usable, rss;
    void add(const Run &r)
    {
        firstFrame.push_back(r.firstFrameMs);
        usable.push_back(r.usableMs);
        rss.push_back(r.idleRssMb);
    }
};

double ratio(double a, double b) { return a > 0 && b > 0 ? a / b : -1; }

// Median of each round's time from its first frame to its usable screen.
double medianAfterFirstFrame(const Series &s)
{
    std::vector<double> after;
    for (size_t i = 0; i < s.usable.size(); ++i)
        after.push_back(s.usable[i] - s.firstFrame[i]);
    return median(after);
}

QProcessEnvironment environmentWithHome(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("ORVO_TRACE_STARTUP"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVO_DISABLE_SECRET_SERVICE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QString orvo = qEnvironmentVariableIsSet("BENCH_ORVO") ? qEnvironmentVariable("BENCH_ORVO")
                                                                  : QStringLiteral(ORVO_PLAYER_BIN);
    const QString minimal = QStringLiteral(ORVO_MINIMAL_WINDOW);
    ScreenWatch screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "needs an X display with MIT-SHM (run under xvfb-run)\n");
        return 1;
    }

    QTemporaryDir empty; // no session: ORVO opens at its login screen
    const QProcessEnvironment noSession = environmentWithHome(empty.path());

    // A stored session against the local portal: ORVO opens at the home screen.
    orvo::test::TempHome sessionHome;
    orvo::test::FakePortal portal;
    if (!portal.isRunning()) {
        std::fprintf(stderr, "the portal did not start\n");
        return 1;
    }
    bench::storeProgramSession(portal.baseUrl());
    const QProcessEnvironment withSession = environmentWithHome(sessionHome.path());

    std::printf("Start-up: ORVO beside a minimal Qt Quick Controls window and the same window loading libmpv "
                "before its root, %d rounds each, alternately\n", rounds);
    std::printf("  load average before: %s\n", loadAverage().constData());
    const QByteArray orvoMarker = "orvo: first frame";
    const QByteArray minimalMarker = "first frame";
    // One warm-up round each: the first start reads every library from disk.
    measure(screen, orvo, {}, orvoMarker, noSession);
    measure(screen, minimal, {}, minimalMarker, noSession);
    measure(screen, minimal, {QStringLiteral("--mpv")}, minimalMarker, noSession);
    measure(screen, orvo, {}, orvoMarker, withSession);

    Series login, homeScreen, bare, floor;
    for (int i = 0; i < rounds; ++i) {
        const Run o = measure(screen, orvo, {}, orvoMarker, noSession);
        const Run m = measure(screen, minimal, {}, minimalMarker, noSession);
        const Run f = measure(screen, minimal, {QStringLiteral("--mpv")}, minimalMarker, noSession);
        const Run h = measure(screen, orvo, {}, orvoMarker, withSession);
        std::printf("  round %d: ORVO %.0f ms (login usable %.0f ms), %.1f MB; home usable %.0f ms (first frame "
                    "%.0f ms); minimal window %.0f ms, %.1f MB; with libmpv %.0f ms, %.1f MB\n",
                    i + 1, o.firstFrameMs, o.usableMs, o.idleRssMb, h.usableMs, h.firstFrameMs, m.firstFrameMs,
                    m.idleRssMb, f.firstFrameMs, f.idleRssMb);
        if (o.usableMs < 0 || m.usableMs < 0 || f.usableMs < 0 || h.usableMs < 0)
            continue;
        login.add(o);
        bare.add(m);
        floor.add(f);
        homeScreen.add(h);
    }
    std::printf("  load average after: %s\n", loadAverage().constData());
    const double o = median(login.firstFrame), m = median(bare.firstFrame), f = median(floor.firstFrame);
    const double orss = median(login.rss), mrss = median(bare.rss), frss = median(floor.rss);
    const double usableLogin = median(login.usable), usableHome = median(homeScreen.usable), homeFrame = median(homeScreen.firstFrame);
    std::printf("  process start to first frame, median: ORVO %.0f ms, minimal window %.0f ms: %.2f x "
                "(no target: the floor below holds the figure)\n", o, m, ratio(o, m));
    std::printf("  RSS idle at the first screen, median: ORVO %.1f MB, minimal window %.1f MB: %.2f x "
                "(no target: the floor below holds the figure)\n", orss, mrss, ratio(orss, mrss));
    std::printf("  process start to first frame beside the floor (minimal window loading libmpv before its root), "
                "median: ORVO %.0f ms, floor %.0f ms: %.2f x (target: at most 1.10 x)\n", o, f, ratio(o, f));
    std::printf("  RSS idle at the first screen beside the floor, median: ORVO %.1f MB, floor %.1f MB: %.2f x "
                "(target: at most 1.15 x)\n", orss, frss, ratio(orss, frss));
    std::printf("  start to the first usable screen (login form), median: %.0f ms, first frame %.0f ms: %.2f x "
                "(target: at most 1.25 x)\n", usableLogin, o, ratio(usableLogin, o));
    std::printf("  start to the first usable screen (home screen, stored session), median: %.0f ms, first frame "
                "%.0f ms: %.2f x (target: at most 1.25 x)\n", usableHome, homeFrame, ratio(usableHome, homeFrame));
    // The splash gives way with the style's page transition, which the
    // ratio cannot go below however fast the next screen is made.
    std::printf("  after the first frame until usable, median: login %.0f ms, home %.0f ms; the page transition "
                "alone takes %d ms\n", medianAfterFirstFrame(login), medianAfterFirstFrame(homeScreen),
                kPageTransitionMs);
    return 0;
}
