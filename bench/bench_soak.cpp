// An evening of watching, compressed: the real orvo_player against the demo
// portal under a virtual X display, a channel opened from the home screen as
// a user does, then for MINUTES: a zap every 30 s, a cut of the stream every
// 90 s (the portal's one-shot cut), a connection limit (HTTP 458) every 10
// minutes (cleared once the player names the limit, so its single retry
// finds the slot free), the controls shown every 30 s and the mini guide
// opened every 2 minutes; the short guide refreshes on its own as
// programmes end. Zaps go three channels one way, then three back.
//
// Every 10 s it samples the program's resident memory, open descriptors and
// threads (/proc), and the UI thread's longest stall, which the program
// reports itself when started with ORVO_REPORT_STALLS=1, with the thread's
// own CPU time in it and the time it waited, ready, for a core. It prints each
// sample, then the growth over the last three quarters of the run, how each
// cut recovered and the longest stall, beside their targets.
//
//   bench_soak [--minutes N]   (default 2; scripts/bench runs it under xvfb-run)
//
// The program's whole output is kept in a file whose name is printed.
// BENCH_TRACE=1 also echoes it.
#include "program_driver.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace bench;

constexpr int kSampleMs = 10000;
constexpr int kZapEveryS = 30;
constexpr int kCutEveryS = 90;
constexpr int kCutOffsetS = 15;
constexpr int kLimitEveryS = 600;
constexpr int kLimitOffsetS = 70;
constexpr int kLimitClearAfterS = 40;
constexpr int kControlsEveryS = 30;
constexpr int kControlsOffsetS = 12;
constexpr int kGuideEveryS = 120;
constexpr int kGuideOffsetS = 17;
// A cut not recovered by then is reported as not recovered.
constexpr int kRecoveryLimitMs = 60000;
// A cut whose end the player did not see by then found no stream to end (it
// fell between a zap's stop and its open, or on the error view): it is left
// out, not matched with a later end.
constexpr int kEndSeenWithinMs = 30000;
// An open that fails does so within moments of its buffering ending.
constexpr int kSettleMs = 3000;

constexpr double kRssGrowthTargetMb = 5.0;
constexpr double kRecoveryTargetS = 10.0;
constexpr int kStallTargetMs = 100;

struct Sample {
    qint64 atMs = 0;
    double rssMb = 0;
    qint64 fds = 0;
    qint64 threads = 0;
    int stallMs = -1; // longest reported since the previous sample; -1: none reported
    int stallCpuMs = -1; // the UI thread's own CPU time in that stall
    int stallRunWaitMs = -1; // the time it waited for a core in that stall
};

// A disturbance of the stream, when the player saw the stream end (it plays
// what it had buffered first), and when the picture came back: buffering
// ended after a reopen and no failure followed within kSettleMs.
struct Disturbance {
    enum Kind { Cut, Limit } kind = Cut;
    qint64 atMs = 0;
    std::optional<qint64> endAtMs;   // the player's "Stream cortado" (or a failed open)
    bool reopening = false;          // buffering began after the end
    std::optional<qint64> candidateMs; // buffering ended; confirmed unless a failure follows
    std::optional<qint64> backAtMs;
    bool limitNoted = false;         // the player said the limit was the cause
    bool unseen = false;             // no end seen within kEndSeenWithinMs
    bool open() const { return !backAtMs && !unseen; }
};

qint64 openDescriptors(qint64 pid)
{
    return qint64(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median of up to `count` samples from `from` on.
template <typename F>
double medianOf(const std::vector<Sample> &samples, size_t from, size_t count, F field)
{
    std::vector<double> values;
    for (size_t i = from; i < samples.size() && values.size() < count; ++i)
        values.push_back(double(field(samples[i])));
    return median(values);
}

// Least-squares slope of a field over the samples from `from`, times their
// span: the growth that the whole stretch shows, whatever the phase of the
// rise and fall within each zap's cycle at its two ends.
template <typename F>
double trendOf(const std::vector<Sample> &samples, size_t from, F field)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = from; i < samples.size(); ++i) {
        const double x = samples[i].atMs / 60000.0, y = double(field(samples[i]));
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double denominator = n * sxx - sx * sx;
    if (n < 2 || denominator <= 0)
        return 0;
    const double slope = (n * sxy - sx * sy) / denominator;
    return slope * (samples.back().atMs - samples[from].atMs) / 60000.0;
}

// How often the guide was asked for, from the portal's request log.
int guideRequestsIn(const orvo::test::FakePortal &portal)
{
    int n = 0;
    for (const QString &line : portal.requestLog())
        n += line.contains(QLatin1String("action=get_short_epg"));
    return n;
}

class Soak
{
public:
    Soak(QProcess &program, orvo::test::FakePortal &portal, QFile &log) : m_p(program), m_portal(portal), m_log(log) {}

    // Reads the program's output, line by line, as it comes.
    void pump(int waitMs)
    {
        m_p.waitForReadyRead(waitMs);
        const QByteArray chunk = m_p.readAll();
        if (chunk.isEmpty())
            return;
        if (kTrace)
            std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
        m_log.write(chunk);
        m_pending += chunk;
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            onLine(QString::fromUtf8(m_pending.left(end)));
            m_pending.remove(0, end + 1);
        }
    }

    void run(int minutes)
    {
        QElapsedTimer clock;
        clock.start();
        const qint64 endMs = qint64(minutes) * 60000;
        qint64 nextSampleMs = kSampleMs;
        int lastSecond = 0;
        std::printf("   time   RSS MB   fds  threads  stall ms (CPU, waiting for a core)\n");
        while (clock.elapsed() < endMs && m_p.state() == QProcess::Running) {
            pump(100);
            m_nowMs = clock.elapsed();
            settle();
            const int second = int(m_nowMs / 1000);
            for (int s = lastSecond + 1; s <= second; ++s)
                act(s);
            lastSecond = second;
            if (m_nowMs >= nextSampleMs) {
                sample();
                nextSampleMs += kSampleMs;
            }
        }
        if (m_p.state() != QProcess::Running)
            std::printf("  the program ended after %.1f min (exit code %d)\n", clock.elapsed() / 60000.0, m_p.exitCode());
    }

    void report(int minutes) const;

private:
    void act(int second)
    {
        if (second % kZapEveryS == 0) {
            // Zapping stops at the ends of the list: three one way, three back.
            key((m_zaps / 3) % 2 == 0 ? QStringLiteral("Right") : QStringLiteral("Left"));
            ++m_zaps;
        }
        if (second % kCutEveryS == kCutOffsetS) {
            m_portal.control(QStringLiteral("cut?stream=*"));
            m_disturbances.push_back(disturbance(Disturbance::Cut));
        }
        if (second % kLimitEveryS == kLimitOffsetS) {
            // The next open of any stream is refused by the limit; the cut
            // makes the player open again at once.
            m_portal.control(QStringLiteral("fault?stream=*&kind=458"));
            m_portal.control(QStringLiteral("cut?stream=*"));
            m_limitSet = true;
            m_disturbances.push_back(disturbance(Disturbance::Limit));
        }
        // Should the player never name the limit, it does not stay for ever.
        if (second % kLimitEveryS == kLimitOffsetS + kLimitClearAfterS && m_limitSet) {
            m_portal.control(QStringLiteral("fault?stream=*&kind=none"));
            m_limitSet = false;
        }
        if (second % kControlsEveryS == kControlsOffsetS) {
            // Over the video, then out of the window (the bottom row of the
            // screen): the controls show and hide 3 s later.
            xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("360")});
            xdotool({QStringLiteral("mousemove"), QStringLiteral("650"), QStringLiteral("370")});
            xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("799")});
        }
        if (second % kGuideEveryS == kGuideOffsetS)
            key(QStringLiteral("Down"));
    }

    Disturbance disturbance(Disturbance::Kind kind) const
    {
        Disturbance d;
        d.kind = kind;
        d.atMs = m_nowMs;
        return d;
    }

    void key(const QString &name)
    {
        focusWindowOf(m_p, QStringLiteral("ORVO"));
        xdotool({QStringLiteral("key"), name});
    }

    void onLine(const QString &line)
    {
        static const QRegularExpression stall(
            QStringLiteral("BLOQUEO MÁXIMO DEL HILO DE INTERFAZ \\(10 s\\): (\\d+) ms \\(CPU del hilo: (\\d+) ms"
                           "(?:, esperando CPU: (\\d+) ms)?\\)"));
        if (const QRegularExpressionMatch m = stall.match(line); m.hasMatch()) {
            if (m.captured(1).toInt() > m_stallSinceSample) {
                m_stallSinceSample = m.captured(1).toInt();
                m_stallCpuSinceSample = m.captured(2).toInt();
                m_stallRunWaitSinceSample = m.captured(3).isEmpty() ? -1 : m.captured(3).toInt();
            }
            return;
        }
        if (line.contains(QStringLiteral("Límite de conexiones"))) {
            for (Disturbance &d : m_disturbances) {
                if (d.kind == Disturbance::Limit && d.open())
                    d.limitNoted = true;
            }
            // The other device lets go of its slot: the player's single
            // retry, 10 s later, finds it free.
            if (m_limitSet) {
                m_portal.control(QStringLiteral("fault?stream=*&kind=none"));
                m_limitSet = false;
            }
        }
        // A failed open or the end of the stream; an audio failure is neither.
        const bool failed = line.contains(QLatin1String("Stream cortado"))
            || (line.contains(QLatin1String("ERROR EN STREAM")) && !line.contains(QLatin1String("audio"), Qt::CaseInsensitive));
        for (Disturbance &d : m_disturbances) {
            if (!d.open())
                continue;
            if (failed) {
                // The end, or a reopen that failed: the picture is not back.
                if (!d.endAtMs)
                    d.endAtMs = m_nowMs;
                d.candidateMs.reset();
                d.reopening = false;
            } else if (line.contains(QLatin1String("BUFFERING: true")) && d.endAtMs) {
                d.reopening = true;
            } else if (line.contains(QLatin1String("BUFFERING: false")) && d.reopening && !d.candidateMs) {
                d.candidateMs = m_nowMs;
            }
        }
    }

    // A picture back with no failure after it for kSettleMs is back for good.
    void settle()
    {
        for (Disturbance &d : m_disturbances) {
            if (d.open() && d.candidateMs && m_nowMs - *d.candidateMs >= kSettleMs)
                d.backAtMs = *d.candidateMs;
            if (d.open() && !d.endAtMs && m_nowMs - d.atMs >= kEndSeenWithinMs)
                d.unseen = true;
        }
    }

    void sample()
    {
        const qint64 pid = m_p.processId();
        Sample s;
        s.atMs = m_nowMs;
        s.rssMb = double(procStatusField(pid, "VmRSS:")) / 1024.0;
        s.fds = openDescriptors(pid);
        s.threads = procStatusField(pid, "Threads:");
        s.stallMs = m_stallSinceSample;
        s.stallCpuMs = m_stallCpuSinceSample;
        s.stallRunWaitMs = m_stallRunWaitSinceSample;
        m_stallSinceSample = m_stallCpuSinceSample = m_stallRunWaitSinceSample = -1;
        m_samples.push_back(s);
        const QByteArray stall = s.stallMs < 0 ? QByteArray("-")
                                               : QByteArray::number(s.stallMs) + " (" + QByteArray::number(s.stallCpuMs)
                + ", " + (s.stallRunWaitMs < 0 ? QByteArray("?") : QByteArray::number(s.stallRunWaitMs)) + ")";
        std::printf("  %2lld:%02lld  %7.1f  %5lld  %7lld  %20s\n", (long long)(s.atMs / 60000),
                    (long long)(s.atMs / 1000 % 60), s.rssMb, (long long)s.fds, (long long)s.threads, stall.constData());
    }

    QProcess &m_p;
    orvo::test::FakePortal &m_portal;
    QFile &m_log;
    QByteArray m_pending;
    qint64 m_nowMs = 0;
    int m_zaps = 0;
    bool m_limitSet = false;
    int m_stallSinceSample = -1;
    int m_stallCpuSinceSample = -1;
    int m_stallRunWaitSinceSample = -1;
    std::vector<Sample> m_samples;
    std::vector<Disturbance> m_disturbances;
};

void Soak::report(int minutes) const
{
    if (m_samples.size() < 4) {
        std::printf("  too few samples to judge\n");
        return;
    }
    // Warm-up: the first quarter. Growth: from the first tenth of the rest
    // to its last tenth (at least three samples each). Memory goes back to
    // the system after each stream ends, so RSS rises and falls by several
    // megabytes every zap; a tenth of an hour spans many such cycles.
    const size_t warm = m_samples.size() / 4;
    const size_t window = std::max<size_t>(3, (m_samples.size() - warm) / 10);
    const size_t last = m_samples.size() >= window ? m_samples.size() - window : 0;
    const auto rss = [](const Sample &s) { return s.rssMb; };
    const auto fds = [](const Sample &s) { return s.fds; };
    const auto threads = [](const Sample &s) { return s.threads; };
    const double rssFrom = medianOf(m_samples, warm, window, rss), rssTo = medianOf(m_samples, last, window, rss);
    const double rssTrend = trendOf(m_samples, warm, rss);
    const double fdFrom = medianOf(m_samples, warm, window, fds), fdTo = medianOf(m_samples, last, window, fds);
    const double thFrom = medianOf(m_samples, warm, window, threads),
                 thTo = medianOf(m_samples, last, window, threads);
    qint64 fdMin = LLONG_MAX, fdMax = 0, thMin = LLONG_MAX, thMax = 0;
    int stallAll = -1, stallAfterWarm = -1, stallAfterWarmCpu = -1, stallAfterWarmRunWait = -1;
    for (size_t i = 0; i < m_samples.size(); ++i) {
        const Sample &s = m_samples[i];
        stallAll = std::max(stallAll, s.stallMs);
        if (i < warm)
            continue;
        if (s.stallMs > stallAfterWarm) {
            stallAfterWarm = s.stallMs;
            stallAfterWarmCpu = s.stallCpuMs;
            stallAfterWarmRunWait = s.stallRunWaitMs;
        }
        fdMin = std::min(fdMin, s.fds);
        fdMax = std::max(fdMax, s.fds);
        thMin = std::min(thMin, s.threads);
        thMax = std::max(thMax, s.threads);
    }
    const auto at = [](qint64 ms) { return QStringLiteral("%1:%2").arg(ms / 60000).arg(ms / 1000 % 60, 2, 10, QLatin1Char('0')); };
    std::printf("  Over the last three quarters (%s to %s; medians of its first and last %zu samples):\n",
                qPrintable(at(m_samples[warm].atMs)), qPrintable(at(m_samples.back().atMs)), window);
    std::printf("  RSS: %.1f MB -> %.1f MB: growth %+.1f MB; least-squares trend over the stretch %+.1f MB (target: "
                "at most %.0f MB)\n",
                rssFrom, rssTo, rssTo - rssFrom, rssTrend, kRssGrowthTargetMb);
    std::printf("  descriptors: %.0f -> %.0f (%+.0f; range %lld-%lld) (target: no growth after warm-up)\n", fdFrom,
                fdTo, fdTo - fdFrom, (long long)fdMin, (long long)fdMax);
    std::printf("  threads: %.0f -> %.0f (%+.0f; range %lld-%lld) (target: no growth after warm-up)\n", thFrom, thTo,
                thTo - thFrom, (long long)thMin, (long long)thMax);

    // A cut counts from the moment the player saw the stream end (until then
    // it plays what it had buffered, longer on a busy machine where it lags).
    int cuts = 0, cutsInTime = 0, cutsLost = 0, cutsUnseen = 0, limits = 0, limitsNoted = 0, limitsBack = 0,
        limitsUnseen = 0, pending = 0;
    double slowestCutS = 0, slowestLimitS = 0, longestBufferS = 0;
    for (const Disturbance &d : m_disturbances) {
        if (d.kind == Disturbance::Cut) {
            ++cuts;
            if (d.unseen) {
                ++cutsUnseen;
                continue;
            }
            // Too close to the end of the run to judge.
            if (!d.backAtMs && m_nowMs - d.atMs < kRecoveryLimitMs) {
                ++pending;
                continue;
            }
            if (!d.endAtMs || !d.backAtMs || *d.backAtMs - *d.endAtMs > kRecoveryLimitMs) {
                ++cutsLost;
                continue;
            }
            const double took = double(*d.backAtMs - *d.endAtMs) / 1000.0;
            cutsInTime += took <= kRecoveryTargetS;
            slowestCutS = std::max(slowestCutS, took);
            longestBufferS = std::max(longestBufferS, double(*d.endAtMs - d.atMs) / 1000.0);
        } else {
            ++limits;
            if (!d.backAtMs && !d.unseen && m_nowMs - d.atMs < kRecoveryLimitMs) {
                ++pending;
                continue;
            }
            limitsUnseen += d.unseen;
            limitsNoted += d.limitNoted;
            if (d.backAtMs) {
                ++limitsBack;
                slowestLimitS = std::max(slowestLimitS, double(*d.backAtMs - d.atMs) / 1000.0);
            }
        }
    }
    std::printf("  cuts: %d (%d found no stream to end), picture back within %.0f s of the stream's end: %d, not "
                "back: %d, slowest %.1f s (buffered picture played on for up to %.1f s after a cut) (target: every cut "
                "recovered within %.0f s)\n",
                cuts, cutsUnseen, kRecoveryTargetS, cutsInTime, cutsLost, slowestCutS, longestBufferS, kRecoveryTargetS);
    std::printf("  connection limits (458): %d (%d found no stream to end), limit named by the player: %d, picture "
                "back: %d, slowest %.1f s after the refusal began (the single retry comes 10 s after the refusal)\n",
                limits, limitsUnseen, limitsNoted, limitsBack, slowestLimitS);
    std::printf("  zaps: %d; guide requests: %d; cuts and limits too close to the end to judge: %d\n", m_zaps,
                guideRequestsIn(m_portal), pending);
    std::printf("  longest UI-thread stall: %d ms over the run, %d ms after warm-up, of which the thread's own CPU "
                "%d ms and waiting for a core %d ms (target: none above %d ms)\n",
                stallAll, stallAfterWarm, stallAfterWarmCpu, stallAfterWarmRunWait, kStallTargetMs);
    std::printf("  run: %d min of %d planned\n", int(m_samples.back().atMs / 60000), minutes);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    int minutes = 2;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::max(1, atoi(argv[++i]));
    }

    orvo::test::TempHome home; // the program's preferences and key go here
    orvo::test::FakePortal portal;
    if (!portal.isRunning()) {
        std::fprintf(stderr, "the portal did not start\n");
        return 1;
    }
    storeProgramSession(portal.baseUrl());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVO_TRACE_STARTUP"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVO_REPORT_STALLS"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORVO_DISABLE_SECRET_SERVICE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    const QString logPath = QDir::tempPath() + QStringLiteral("/orvo-soak-%1.log").arg(QCoreApplication::applicationPid());
    QFile log(logPath);
    log.open(QIODevice::WriteOnly | QIODevice::Truncate);

    std::printf("Soak: ORVO plays for %d min against the demo portal: a zap every %d s, a cut every %d s, a 458 every "
                "%d min, the controls every %d s, the mini guide every %d min\n",
                minutes, kZapEveryS, kCutEveryS, kLimitEveryS / 60, kControlsEveryS, kGuideEveryS / 60);
    std::printf("  load average before: %s; the program's output: %s\n", loadAverage().constData(), qPrintable(logPath));

    QProcess p;
    QByteArray out;
    if (!startOrvoOnFirstChannel(p, env, &out))
        return 1;
    log.write(out);

    Soak soak(p, portal, log);
    soak.run(minutes);
    soak.report(minutes);
    std::printf("  load average after: %s\n", loadAverage().constData());
    stop(p);
    return 0;
}
