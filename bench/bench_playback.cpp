// CPU spent playing one channel: ORVO as a user runs it (orvo_player with a
// stored session, the channel opened from the home screen) against the mpv
// program on the same stream of the local portal, in a window of the same
// size. Each side plays for SECONDS once it shows pictures; the processor
// ticks (utime + stime of the process and of children it reaped, from
// /proc/PID/stat) over that span are compared. The two run alternately
// (A B A B ...), ROUNDS times each, and the sums are compared.
//
//   bench_playback [SECONDS] [ROUNDS]   (default 20 and 2; scripts/bench runs
//                                        it under xvfb-run)
//
// The mpv program runs as `mpv --vo=gpu --gpu-context=x11egl
// --profile=low-latency` (x11egl works under Xvfb). There Mesa's software
// renderer (llvmpipe) draws for both programs, so every full-window pass
// costs processor time. Neither has a sound device here; both play on
// without sound. Needs the mpv program (Debian's package mpv) and xdotool.
// BENCH_ORVO=PATH runs another build of orvo_player (with its data/ folder
// beside it), e.g. to compare before and after a change.
// BENCH_TRACE=1 prints both programs' output; BENCH_SHOTS=DIR saves a
// screenshot of each side while it plays (DIR/orvo.png, DIR/mpv.png).
#include "program_driver.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace {

using namespace bench;

// utime + stime + cutime + cstime of `pid`, in clock ticks; -1 when gone.
qint64 cpuTicksOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name may hold spaces: fields count from its closing ')'.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return -1;
    // Fields 14-17 of the stat line; here 0-based after the name.
    return fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong() + fields[14].toLongLong();
}

// Sleeps `seconds` while the process runs, reading its output meanwhile
// (a full pipe would block it). The ticks it used, or -1. With BENCH_SHOTS
// the screen is saved half-way, as `name`.png.
qint64 ticksOver(QProcess &p, int seconds, QByteArray *output, const char *name)
{
    const qint64 before = cpuTicksOf(p.processId());
    QElapsedTimer clock;
    clock.start();
    bool shot = qEnvironmentVariableIsEmpty("BENCH_SHOTS");
    while (clock.elapsed() < seconds * 1000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(100);
        drain(p, output);
        if (!shot && clock.elapsed() > seconds * 500) {
            shot = true;
            QProcess::execute(QStringLiteral("import"),
                              {QStringLiteral("-window"), QStringLiteral("root"),
                               qEnvironmentVariable("BENCH_SHOTS") + QLatin1Char('/') + QLatin1String(name)
                                   + QStringLiteral(".png")});
        }
    }
    const qint64 after = cpuTicksOf(p.processId());
    if (before < 0 || after < 0 || p.state() != QProcess::Running)
        return -1;
    return after - before;
}

// From opening to measuring: the first pictures and whatever the screen
// shows on opening have come and gone (the same wait on both sides).
constexpr int kSettleMs = 6000;

struct Setup {
    QProcessEnvironment env;
    QString streamUrl;
    QString windowSize; // "WxH"
};

// ORVO: starts with the stored session at the home screen; the first
// channel of the grid is opened with the keyboard as a user would.
qint64 measureOrvo(const Setup &setup, int seconds)
{
    QProcess p;
    QByteArray out;
    if (!startOrvoOnFirstChannel(p, setup.env, &out))
        return -1;
    // Past the first pictures and the controls shown on opening.
    idle(p, kSettleMs, &out);
    const qint64 ticks = ticksOver(p, seconds, &out, "orvo");
    stop(p);
    return ticks;
}

qint64 measureMpv(const Setup &setup, int seconds)
{
    QProcess p;
    p.setProcessEnvironment(setup.env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("mpv"),
            {QStringLiteral("--no-config"), QStringLiteral("--quiet"), QStringLiteral("--vo=gpu"),
             QStringLiteral("--gpu-context=x11egl"), QStringLiteral("--profile=low-latency"),
             QStringLiteral("--geometry=") + setup.windowSize + QStringLiteral("+0+0"), QStringLiteral("--no-border"),
             QStringLiteral("--autofit-larger=") + setup.windowSize, QStringLiteral("--no-keepaspect-window"),
             setup.streamUrl});
    QByteArray out;
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "the mpv program did not start (Debian's package mpv; scripts/bootstrap installs it)\n");
        return -1;
    }
    if (!expectOutput(p, "VO: [", &out, 30000, "mpv did not start playing"))
        return -1;
    idle(p, kSettleMs, &out);
    const qint64 ticks = ticksOver(p, seconds, &out, "mpv");
    stop(p);
    return ticks;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 2;

    orvo::test::TempHome home; // ORVO's preferences and key go here
    orvo::test::FakePortal portal;
    if (!portal.isRunning()) {
        std::fprintf(stderr, "the portal did not start\n");
        return 1;
    }
    storeProgramSession(portal.baseUrl());

    Setup setup;
    setup.env = QProcessEnvironment::systemEnvironment();
    setup.env.insert(QStringLiteral("ORVO_TRACE_STARTUP"), QStringLiteral("1"));
    setup.env.insert(QStringLiteral("ORVO_DISABLE_SECRET_SERVICE"), QStringLiteral("1"));
    setup.env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    setup.streamUrl = portal.streamUrl(QStringLiteral("1"));
    setup.windowSize = QStringLiteral("1280x720");

    std::printf("Playback CPU: ORVO beside the mpv program, %d s of playing each, %d rounds, alternately\n",
                seconds, rounds);
    std::printf("  load average before: %s\n", loadAverage().constData());
    qint64 orvoSum = 0, mpvSum = 0;
    for (int i = 0; i < rounds; ++i) {
        const qint64 orvo = measureOrvo(setup, seconds);
        const qint64 mpv = measureMpv(setup, seconds);
        std::printf("  round %d: ORVO %lld ticks, mpv %lld ticks\n", i + 1, (long long)orvo, (long long)mpv);
        if (orvo < 0 || mpv < 0)
            return 1;
        orvoSum += orvo;
        mpvSum += mpv;
    }
    std::printf("  load average after: %s\n", loadAverage().constData());
    const double hz = double(sysconf(_SC_CLK_TCK));
    std::printf("  CPU while playing: ORVO %lld ticks (%.1f%% of a core), mpv %lld ticks (%.1f%% of a core): "
                "%.2f x (target: at most 1.10 x)\n",
                (long long)orvoSum, 100.0 * orvoSum / hz / (seconds * rounds), (long long)mpvSum,
                100.0 * mpvSum / hz / (seconds * rounds), mpvSum > 0 ? double(orvoSum) / mpvSum : -1);
    return 0;
}
