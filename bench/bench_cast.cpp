// Casting on loopback against the local receiver, real TLS and real time:
//  1. session start to the receiver's LOAD: startSession, then loadMedia as
//     soon as the session is connected, until the receiver has the LOAD
//     (both processes read the same monotonic clock);
//  2. the sender's idle CPU with a connected session (heartbeats only),
//     against the same process with no session.
// Run: scripts/bench  (or BUILD/bench/bench_cast [ROUNDS] [IDLE_SECONDS])
#include "core/platform/log.h"
#include "core/platform/scheduler.h"
#include "features/player/data/cast/cast_v2_sender.h"
#include "support/fake_receiver.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orvo;
using namespace orvo::test;
using json = nlohmann::json;

namespace {

qint64 monoUs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

double cpuMs()
{
    struct timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop for `seconds` and returns the CPU milliseconds used.
double idleCpu(int seconds)
{
    const double before = cpuMs();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return cpuMs() - before;
}

void printFigures(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::printf("%s: median %.1f ms, min %.1f ms, max %.1f ms (%zu rounds)\n", what, median, v.front(), v.back(), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    orvo::setLogSink([](const QString &line) {
        if (qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const int idleSeconds = argc > 2 ? std::max(5, atoi(argv[2])) : 30;

    // The receiver PINGs as real ones do (every 5 s).
    FakeReceiver receiver({QStringLiteral("--ping-interval"), QStringLiteral("5000")});
    if (!receiver.isRunning()) {
        std::fprintf(stderr, "bench_cast: the local receiver did not start\n");
        return 1;
    }
    QtScheduler scheduler;
    CastV2Sender sender(scheduler, nullptr, {receiver.endpoint()});
    sender.startDiscovery();
    const CastDevice device = sender.devices().value(0);
    CastMediaInfo info;
    info.contentId = QStringLiteral("http://127.0.0.1:9/live/demo/demo/1.m3u8");
    info.contentUrl = QUrl(info.contentId);
    info.hasMetadata = true;
    info.title = QStringLiteral("Canal 1");
    info.releaseDate = QStringLiteral("2020-01-01");

    // 1. Session start to LOAD.
    std::vector<double> toLoad, toConnected;
    QObject context;
    for (int round = 0; round < rounds; ++round) {
        const size_t loadsBefore = receiver.messages(castns::kMedia, "LOAD").size();
        const qint64 start = monoUs();
        qint64 connectedAt = 0;
        bool failed = false;
        sender.startSession(device, &context, [&](const CastResult &result) {
            if (!result.ok()) {
                failed = true;
                return;
            }
            connectedAt = monoUs();
            sender.loadMedia(info, &context, nullptr);
        });
        if (!receiver.waitForMessage(castns::kMedia, "LOAD", int(loadsBefore) + 1, 10000) || failed) {
            std::fprintf(stderr, "bench_cast: round %d did not reach the LOAD\n", round + 1);
            return 1;
        }
        qint64 loadAt = 0;
        for (const json &e : receiver.events()) {
            if (e.value("event", "") == "message" && e.contains("payload") && e["payload"].value("type", "") == "LOAD")
                loadAt = e.value("mono_us", qint64(0));
        }
        toLoad.push_back(double(loadAt - start) / 1000.0);
        toConnected.push_back(double(connectedAt - start) / 1000.0);
        bool ended = false;
        sender.endSessionAndStopCasting(&context, [&](const CastResult &) { ended = true; });
        waitUntil([&] { return ended; }, 5000);
    }
    printFigures("session start to connected (sender)", toConnected);
    printFigures("session start to the receiver's LOAD", toLoad);

    // 2. Idle CPU: no session, then a connected session for as long.
    const double withoutSession = idleCpu(idleSeconds);
    bool connected = false;
    sender.startSession(device, &context, [&](const CastResult &result) { connected = result.ok(); });
    waitUntil([&] { return connected; }, 10000);
    const size_t pingsBefore = receiver.messages(castns::kHeartbeat, "PING").size();
    const double withSession = idleCpu(idleSeconds);
    const size_t pings = receiver.messages(castns::kHeartbeat, "PING").size() - pingsBefore;
    const bool stillConnected = sender.currentSession() && sender.currentSession()->state == CastConnectionState::Connected;
    std::printf("idle CPU over %d s: %.1f ms without a session, %.1f ms with a connected session "
                "(%.3f%% of one core; %zu PINGs sent, session %s)\n",
                idleSeconds, withoutSession, withSession, withSession / (idleSeconds * 10.0), pings,
                stillConnected ? "still connected" : "LOST");
    return stillConnected ? 0 : 1;
}
