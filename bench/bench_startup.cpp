// Start-up beside a minimal Qt Quick Controls window (bench/minimal_window.cpp,
// built in the same tree): from starting the process to its first frame on
// screen, and the resident memory once it sits idle at its first screen (the
// login screen for ORVO, started without a session). The two programs run
// alternately, ROUNDS times each; medians are compared.
//
//   bench_startup [ROUNDS]   (default 9; scripts/bench runs it under xvfb-run)
#include "stall_monitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Run {
    double firstFrameMs = -1;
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

// Starts `program`, waits for `marker` on its stderr (its first frame), lets
// it sit idle for a while, reads its memory and ends it.
Run measure(const QString &program, const QByteArray &marker, const QProcessEnvironment &env)
{
    Run run;
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    if (!p.waitForStarted(10000))
        return run;
    QByteArray err;
    while (clock.elapsed() < 30000 && !err.contains(marker)) {
        p.waitForReadyRead(5);
        err += p.readAllStandardError();
        if (err.contains(marker))
            run.firstFrameMs = clock.nsecsElapsed() / 1e6;
        if (p.state() != QProcess::Running)
            break;
    }
    if (run.firstFrameMs >= 0) {
        QThread::msleep(3000); // idle at its first screen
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

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    QTemporaryDir home; // no session: ORVO opens at its login screen
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("ORVO_TRACE_STARTUP"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    std::printf("Start-up: ORVO beside a minimal Qt Quick Controls window, %d rounds each, alternately\n", rounds);
    std::vector<double> orvoMs, minimalMs, orvoRss, minimalRss;
    // One warm-up round each: the first start reads every library from disk.
    measure(QStringLiteral(ORVO_PLAYER_BIN), "orvo: first frame", env);
    measure(QStringLiteral(ORVO_MINIMAL_WINDOW), "first frame", env);
    for (int i = 0; i < rounds; ++i) {
        const Run orvo = measure(QStringLiteral(ORVO_PLAYER_BIN), "orvo: first frame", env);
        const Run minimal = measure(QStringLiteral(ORVO_MINIMAL_WINDOW), "first frame", env);
        std::printf("  round %d: ORVO %.0f ms, %.1f MB; minimal window %.0f ms, %.1f MB\n", i + 1, orvo.firstFrameMs,
                    orvo.idleRssMb, minimal.firstFrameMs, minimal.idleRssMb);
        if (orvo.firstFrameMs < 0 || minimal.firstFrameMs < 0)
            continue;
        orvoMs.push_back(orvo.firstFrameMs);
        minimalMs.push_back(minimal.firstFrameMs);
        orvoRss.push_back(orvo.idleRssMb);
        minimalRss.push_back(minimal.idleRssMb);
    }
    const double o = median(orvoMs), m = median(minimalMs);
    const double orss = median(orvoRss), mrss = median(minimalRss);
    std::printf("  process start to first frame, median: ORVO %.0f ms, minimal window %.0f ms: %.2f x "
                "(target: at most 1.15 x)\n", o, m, m > 0 ? o / m : -1);
    std::printf("  RSS idle at the first screen, median: ORVO %.1f MB, minimal window %.1f MB: %.2f x "
                "(target: at most 1.25 x)\n", orss, mrss, mrss > 0 ? orss / mrss : -1);
    return 0;
}
