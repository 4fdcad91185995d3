// Catch-up seek to new picture: a programme of the local portal's archive,
// played by ORVO's player (MpvPlayer + MpvVideoItem with the player
// screen's libmpv properties and headers) and by the mpv program, each
// seeking to the same positions of the same address in turn.
//
//   bench_catch_up_seek [ROUNDS]      (default 3; scripts/bench runs it
//                                      under xvfb-run)
//
// A seek is libmpv's "seek SECONDS absolute" on both sides (what the
// catch-up timeline will send; MpvPlayer has no seek of its own yet, so the
// command goes to its mpv handle). Both are timed to the moment playback
// has restarted at the new position (its first frame there is ready): the
// mpv program's "playback-restart" event on its IPC socket, ORVO's libmpv
// no longer "seeking" and at the position. ORVO's figure also shows when
// its video item has drawn that frame (Qt's render loop on Mesa's software
// renderer comes on top; the mpv program's drawing cannot be seen from here). The portal's
// chunks around every position are made beforehand, so that encoding is
// not measured. Needs the mpv program (Debian's package mpv).
#include "core/platform/log.h"
#include "features/player/data/mpv_player.h"
#include "features/player/data/mpv_video_item.h"
#include "portal/stream/catch_up_url_builder.h"
#include "support/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimeZone>

#include <mpv/client.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <optional>
#include <vector>

using orvo::test::waitUntil;

namespace {

// Positions sought to, in seconds into the programme, in this order.
const std::vector<int> kTargets = {150, 60, 200, 30, 110};
constexpr qint64 kChunkBytes = 3989 * 188; // the portal's 6 s chunks
constexpr int kChunkSeconds = 6;
constexpr int kMinutes = 4;

const std::vector<std::pair<const char *, const char *>> kScreenProperties = {
    {"hwdec", "auto-safe"}, {"autosync", "30"}, {"video-sync", "audio"}, {"framedrop", "vo"},
    {"profile", "low-latency"}, {"cache", "yes"}, {"cache-secs", "2"}, {"stream-buffer-size", "4m"},
    {"vd-lavc-threads", "2"}, {"network-timeout", "30"}, {"stream-buffer-size", "10MiB"}, {"cache", "yes"},
    {"demuxer-max-bytes", "16777216"}, {"demuxer-max-back-bytes", "1048576"}, {"demuxer-readahead-secs", "10"},
    {"tls-verify", "yes"},
    {"user-agent", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                   "Version/17.4 Mobile/15E148 Safari/604.1"},
    {"buffer-size", "10M"},
};
const QMap<QString, QString> kHeaders{{QStringLiteral("User-Agent"), QStringLiteral("IPTVSmartersPro")}};

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Asks the portal for the chunks a player reads around each position (and
// at both ends, where players look for the length), so they are made now.
void prepareChunks(const orvo::test::FakePortal &portal, const QString &url)
{
    const QByteArray path = QUrl(url).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const qint64 chunks = kMinutes * 60 / kChunkSeconds;
    std::vector<qint64> wanted = {0, 1, 2, chunks - 2, chunks - 1};
    for (int target : kTargets) {
        for (qint64 c = target / kChunkSeconds - 1; c <= target / kChunkSeconds + 2; ++c)
            wanted.push_back(std::clamp<qint64>(c, 0, chunks - 1));
    }
    for (qint64 c : wanted) {
        const QByteArray range = "Range: bytes=" + QByteArray::number(c * kChunkBytes) + '-'
            + QByteArray::number((c + 1) * kChunkBytes - 1);
        orvo::test::rawGet(portal.port(), path, kChunkBytes, 180000, nullptr, {range});
    }
}

struct OrvoSeeks {
    std::vector<double> restarted; // playback restarted at the position
    std::vector<double> drawn;     // its first frame drawn by the video item
};

// libmpv's property as text ("" when it has none).
QByteArray property(orvo::MpvPlayer &player, const char *name)
{
    char *value = mpv_get_property_string(player.handle(), name);
    const QByteArray out = value ? QByteArray(value) : QByteArray();
    mpv_free(value);
    return out;
}

OrvoSeeks seekOrvo(const QString &url)
{
    OrvoSeeks out;
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    orvo::MpvPlayer player;
    player.setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
    for (const auto &[name, value] : kScreenProperties)
        player.setNativeProperty(QString::fromUtf8(name), QString::fromUtf8(value));
    auto *item = new orvo::MpvVideoItem(window.contentItem());
    item->setSize(window.size());
    item->setPlayer(&player);
    int target = -1;
    double restartMs = -1, drawnMs = -1;
    QElapsedTimer timer;
    // Playback has restarted at the target: no longer seeking, and there.
    const auto restarted = [&] {
        return property(player, "seeking") == "no" && std::abs(property(player, "time-pos").toDouble() - target) < 1.0;
    };
    QObject::connect(item, &orvo::MpvVideoItem::framesRenderedChanged, item, [&] {
        // While seeking, time-pos already says the target: only a frame
        // drawn once playback has restarted there counts.
        if (target >= 0 && drawnMs < 0 && restarted())
            drawnMs = timer.nsecsElapsed() / 1e6;
    });
    player.open(url, kHeaders);
    if (!waitUntil([&] { return player.isPlaying() && item->framesRendered() > 10; }, 60000)) {
        std::fprintf(stderr, "  ORVO's player did not play the programme\n");
        return out;
    }
    for (int t : kTargets) {
        target = t;
        restartMs = drawnMs = -1;
        const QByteArray seconds = QByteArray::number(t);
        const char *command[] = {"seek", seconds.constData(), "absolute", nullptr};
        timer.start();
        mpv_command(player.handle(), command);
        // Looked at every half millisecond, sleeping in between, so that
        // the looking takes nothing from the decoder.
        while (timer.elapsed() < 30000 && drawnMs < 0) {
            QCoreApplication::processEvents();
            if (restartMs < 0 && restarted())
                restartMs = timer.nsecsElapsed() / 1e6;
            QThread::usleep(500);
        }
        if (restartMs >= 0 && drawnMs >= 0) {
            out.restarted.push_back(restartMs);
            out.drawn.push_back(drawnMs);
        } else {
            std::fprintf(stderr, "  ORVO's player: no picture at %d s within 30 s\n", t);
        }
        target = -1;
        QTest::qWait(1500); // plays on a little, as a viewer would
    }
    player.release();
    return out;
}

// One line of mpv's IPC carrying `event`, within `ms`.
bool waitForEvent(QLocalSocket &socket, const QByteArray &event, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        while (socket.canReadLine()) {
            const QJsonObject line = QJsonDocument::fromJson(socket.readLine()).object();
            if (line.value("event").toString().toUtf8() == event)
                return true;
        }
        socket.waitForReadyRead(10);
        QCoreApplication::processEvents();
    }
    return false;
}

std::vector<double> seekMpvProgram(const QString &url)
{
    std::vector<double> out;
    QTemporaryDir dir;
    const QString socketPath = dir.filePath(QStringLiteral("mpv.sock"));
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mpv.start(QStringLiteral("mpv"),
              {QStringLiteral("--no-config"), QStringLiteral("--really-quiet"), QStringLiteral("--vo=gpu"),
               QStringLiteral("--gpu-context=x11egl"), QStringLiteral("--ao=null"),
               QStringLiteral("--geometry=1280x720+0+0"), QStringLiteral("--input-ipc-server=") + socketPath,
               QStringLiteral("--http-header-fields=User-Agent: IPTVSmartersPro"), url});
    if (!mpv.waitForStarted(10000)) {
        std::fprintf(stderr, "  the mpv program did not start (Debian's package mpv)\n");
        return out;
    }
    QLocalSocket socket;
    if (!waitUntil([&] {
            socket.connectToServer(socketPath);
            return socket.waitForConnected(100);
        }, 30000)) {
        std::fprintf(stderr, "  no IPC socket from the mpv program\n");
        mpv.kill();
        mpv.waitForFinished(5000);
        return out;
    }
    if (waitForEvent(socket, "playback-restart", 60000)) {
        QTest::qWait(2000);
        for (int t : kTargets) {
            socket.readAll();
            QElapsedTimer timer;
            timer.start();
            socket.write("{\"command\":[\"seek\"," + QByteArray::number(t) + ",\"absolute\"]}\n");
            socket.flush();
            if (waitForEvent(socket, "playback-restart", 30000))
                out.push_back(timer.nsecsElapsed() / 1e6);
            else
                std::fprintf(stderr, "  the mpv program: no picture at %d s within 30 s\n", t);
            QTest::qWait(1500);
        }
    } else {
        std::fprintf(stderr, "  the mpv program did not play the programme\n");
    }
    socket.write("{\"command\":[\"quit\"]}\n");
    socket.flush();
    if (!mpv.waitForFinished(5000)) {
        mpv.kill();
        mpv.waitForFinished(5000);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    orvo::setLogSink([](const QString &) {}); // libmpv's warnings are not figures
    if (!orvo::initializeMediaEngine())
        return 1;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;

    orvo::test::FakePortal portal;
    if (!portal.isRunning()) {
        std::fprintf(stderr, "bench_catch_up_seek: the local portal did not start\n");
        return 1;
    }
    // Channel 1's programme that ended about an hour ago (4-minute slots).
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() / 240000 - 15) * 240000;
    const orvo::CatchUpAddress address = orvo::CatchUpUrlBuilder::buildFor(
        portal.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"), QStringLiteral("1"), start,
        start + kMinutes * 60000, QTimeZone("Europe/Madrid"));
    prepareChunks(portal, address.url);

    const QByteArray load = loadAverage();
    std::vector<double> restarted, drawn, mpv;
    for (int round = 0; round < rounds; ++round) {
        const OrvoSeeks orvo = seekOrvo(address.url);
        restarted.insert(restarted.end(), orvo.restarted.begin(), orvo.restarted.end());
        drawn.insert(drawn.end(), orvo.drawn.begin(), orvo.drawn.end());
        for (double ms : seekMpvProgram(address.url))
            mpv.push_back(ms);
    }
    std::printf("Catch-up seek -> new picture on %s, %zu positions, %d rounds, alternately\n",
                qPrintable(orvo::maskSecrets(address.url)), kTargets.size(), rounds);
    std::printf("  load average before: %s\n", load.constData());
    const double a = median(restarted), b = median(mpv);
    std::printf("  ORVO's player (MpvPlayer + MpvVideoItem): playback restarted there: median %.0f ms over %zu seeks;"
                " its first frame drawn: median %.0f ms\n",
                a, restarted.size(), median(drawn));
    std::printf("  the mpv program: playback-restart: median %.0f ms over %zu seeks\n", b, mpv.size());
    if (a > 0 && b > 0)
        std::printf("  catch-up seek to playback restarted, ORVO / mpv program: %.2f (target: at most 1.2)\n", a / b);
    orvo::setLogSink(nullptr);
    return 0;
}
