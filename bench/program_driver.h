#pragma once
// Driving a real program from a benchmark: its output read as it comes (a
// full pipe would block it), waits for a line it prints, keys and pointer
// moves through xdotool, its figures from /proc, and the machine's load.
#include "stall_monitor.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>

namespace bench {

inline const bool kTrace = qEnvironmentVariableIntValue("BENCH_TRACE") == 1;

// Appends what the program printed since the last call to `output`.
inline void drain(QProcess &p, QByteArray *output)
{
    const QByteArray chunk = p.readAll();
    if (kTrace && !chunk.isEmpty())
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
    *output += chunk;
}

// Runs until `marker` is in the program's output (stdout and stderr
// together), at most `ms`.
inline bool runUntil(QProcess &p, const QByteArray &marker, QByteArray *output, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && p.state() == QProcess::Running) {
        p.waitForReadyRead(20);
        drain(p, output);
        if (output->contains(marker))
            return true;
    }
    return false;
}

// Waits `ms` while reading the program's output.
inline void idle(QProcess &p, int ms, QByteArray *output)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && p.state() == QProcess::Running) {
        p.waitForReadyRead(50);
        drain(p, output);
    }
}

inline void stop(QProcess &p)
{
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// Waits for `marker`; otherwise says so with the output so far and ends the
// program.
inline bool expectOutput(QProcess &p, const QByteArray &marker, QByteArray *output, int ms, const char *failure)
{
    if (runUntil(p, marker, output, ms))
        return true;
    std::fprintf(stderr, "%s\n%s\n", failure, output->constData());
    stop(p);
    return false;
}

inline bool xdotool(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("xdotool"), args);
    const bool ok = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        std::fprintf(stderr, "xdotool %s failed\n", qPrintable(args.join(QLatin1Char(' '))));
    return ok;
}

// Gives the keyboard to the program's visible window named `title`.
inline bool focusWindowOf(const QProcess &p, const QString &title)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(p.processId()), QStringLiteral("--name"), title, QStringLiteral("windowfocus"),
                    QStringLiteral("--sync")});
}

#ifdef ORVO_PLAYER_BIN
// Starts ORVO (BENCH_ORVO, else this build's program) with `env` and a stored
// session, and opens the first channel of the home screen's grid with the
// keyboard as a user would: once the first category's channels are in,
// Right moves to the grid's first card and Enter opens it. The pointer rests
// out of the window (the bottom row of the 1280x800 screen), as while one
// watches. False, with the program ended, when a step did not happen.
inline bool startOrvoOnFirstChannel(QProcess &p, const QProcessEnvironment &env, QByteArray *output)
{
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("BENCH_ORVO", QStringLiteral(ORVO_PLAYER_BIN)), {});
    if (!p.waitForStarted(10000)) {
        std::fprintf(stderr, "ORVO did not start\n");
        return false;
    }
    if (!expectOutput(p, "orvo: first frame", output, 30000, "ORVO did not show its first frame"))
        return false;
    idle(p, 1500, output);
    xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("799")});
    if (!focusWindowOf(p, QStringLiteral("ORVO"))
        || !xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("300"), QStringLiteral("Right"),
                     QStringLiteral("Return")})) {
        std::fprintf(stderr, "could not reach ORVO's window\n");
        stop(p);
        return false;
    }
    return expectOutput(p, "URL FINAL ENVIADA AL PLAYER", output, 15000, "ORVO did not open the channel");
}
#endif

// The system's load average over the last minute, as `uptime` shows it.
inline QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
}

// A number field of /proc/PID/status ("VmRSS:", "Threads:"); -1 when gone.
inline qint64 procStatusField(qint64 pid, const char *field)
{
    return orvo::procStatusNumber(QStringLiteral("/proc/%1/status").arg(pid), field);
}

#if defined(ORVO_COMPANY_NAME) && defined(ORVO_PRODUCT_NAME)
// Stores a logged-in session for `portalBase` (user and password "demo")
// where orvo_player looks for it, under the current (temporary) HOME.
inline void storeProgramSession(const QString &portalBase)
{
    const QString folder = orvo::PreferencesStore::defaultFolder(
        QStringLiteral(ORVO_COMPANY_NAME), QStringLiteral(ORVO_PRODUCT_NAME), QStringLiteral("orvo_player"));
    auto prefs = orvo::PreferencesStore::open(folder);
    orvo::SecretProtection secrets(prefs->folder(), orvo::SecretProtection::KeyStore::FileOnly);
    orvo::test::storeSession(*prefs, secrets, portalBase, QStringLiteral("demo"), QStringLiteral("demo"));
    prefs->flush();
}
#endif

} // namespace bench
