// Time from open to the first video frame drawn, on a stream of the local
// portal: our player (MpvPlayer + MpvVideoItem) against a bare libmpv client
// with the same options, properties and headers, in the same run, rounds
// interleaved. Needs a real X display (scripts/bench uses xvfb-run).
//
//   bench_first_frame [ROUNDS]        (default 7, after one warm-up round)
//
// New scenarios (e.g. a zap on the player screen) are one more entry in
// scenarios(): a function that returns the milliseconds of one round.
#include "bare_mpv_client.h"
#include "core/platform/log.h"
#include "features/player/data/mpv_names.h"
#include "features/player/data/mpv_player.h"
#include "features/player/data/mpv_video_item.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using orvo::test::waitUntil;

namespace {

using Setting = std::pair<const char *, const char *>;

// What MpvPlayer sets before initialisation (the parts that matter for
// speed), and no sound device: this machine has none, and probing the
// drivers would add the same ~250 ms of noise to both sides.
const std::vector<Setting> kPreInit = {
    {"terminal", "no"}, {"config", "no"}, {"ytdl", "no"}, {"load-scripts", "no"}, {"idle", "yes"},
    {"vo", "libmpv"}, {"video-timing-offset", "0"}, {"ao", "null"},
};

// The player screen's 18 properties, in its order.
std::vector<Setting> screenProperties()
{
    std::vector<Setting> out;
    for (const orvo::mpv::Setting &s : orvo::mpv::kPlayerSetup)
        out.emplace_back(s.name, s.value);
    for (const orvo::mpv::Setting &s : orvo::mpv::kEngineBuffer)
        out.emplace_back(s.name, s.value);
    return out;
}
const std::vector<Setting> kScreenProperties = screenProperties();

const QMap<QString, QString> kHeaders{{QStringLiteral("User-Agent"), QStringLiteral("IPTVSmartersPro")}};

std::unique_ptr<QQuickWindow> makeWindow()
{
    auto window = std::make_unique<QQuickWindow>();
    window->resize(1280, 720);
    window->show();
    return window;
}

std::unique_ptr<orvo::MpvPlayer> makePlayer()
{
    auto player = std::make_unique<orvo::MpvPlayer>();
    player->setNativeProperty(QStringLiteral("ao"), QStringLiteral("null"));
    for (const auto &[name, value] : kScreenProperties)
        player->setNativeProperty(QString::fromUtf8(name), QString::fromUtf8(value));
    return player;
}

struct Scenario {
    const char *name;
    std::function<std::optional<double>()> run;
};

std::vector<Scenario> scenarios(const QString &url)
{
    std::vector<Scenario> list;

    list.push_back({"bare libmpv client: loadfile -> first frame", [url]() -> std::optional<double> {
        auto window = makeWindow();
        auto *item = new bench::BareMpvItem(kPreInit, kScreenProperties);
        item->setParent(window->contentItem()); // goes with the window
        item->setParentItem(window->contentItem());
        item->setSize(window->size());
        if (!waitUntil([item] { return item->isReady(); }))
            return std::nullopt;
        bool shown = false;
        QElapsedTimer timer;
        double ms = -1;
        item->frameShown = [&] {
            if (!shown) {
                shown = true;
                ms = timer.nsecsElapsed() / 1e6;
            }
        };
        timer.start();
        item->loadfile(url, orvo::MpvPlayer::headerFieldsOption(kHeaders));
        const bool ok = waitUntil([&] { return shown; });
        item->frameShown = nullptr;
        return ok ? std::optional<double>(ms) : std::nullopt;
    }});

    list.push_back({"MpvPlayer + MpvVideoItem: open -> first frame", [url]() -> std::optional<double> {
        auto window = makeWindow();
        auto player = makePlayer();
        auto *item = new orvo::MpvVideoItem(window->contentItem());
        item->setSize(window->size());
        item->setPlayer(player.get());
        if (!waitUntil([&] { return player->renderBridge()->hasContext(); }))
            return std::nullopt;
        double ms = -1;
        QElapsedTimer timer;
        QObject::connect(item, &orvo::MpvVideoItem::framesRenderedChanged, item, [&] {
            if (ms < 0)
                ms = timer.nsecsElapsed() / 1e6;
        });
        timer.start();
        player->open(url, kHeaders);
        if (!waitUntil([&] { return ms >= 0; }))
            return std::nullopt;
        player->release();
        return ms;
    }});

    // The player screen's order: configure, create the surface, open at
    // once; the open waits for the surface's render context.
    list.push_back({"MpvPlayer, opened before the surface draws", [url]() -> std::optional<double> {
        auto window = makeWindow();
        auto player = makePlayer();
        QElapsedTimer timer;
        timer.start();
        auto *item = new orvo::MpvVideoItem(window->contentItem());
        item->setSize(window->size());
        item->setPlayer(player.get());
        double ms = -1;
        QObject::connect(item, &orvo::MpvVideoItem::framesRenderedChanged, item, [&] {
            if (ms < 0)
                ms = timer.nsecsElapsed() / 1e6;
        });
        player->open(url, kHeaders);
        if (!waitUntil([&] { return ms >= 0; }))
            return std::nullopt;
        player->release();
        return ms;
    }});

    list.push_back({"MpvPlayer: open -> playing event", [url]() -> std::optional<double> {
        auto window = makeWindow();
        auto player = makePlayer();
        auto *item = new orvo::MpvVideoItem(window->contentItem());
        item->setSize(window->size());
        item->setPlayer(player.get());
        if (!waitUntil([&] { return player->renderBridge()->hasContext(); }))
            return std::nullopt;
        double ms = -1;
        QElapsedTimer timer;
        QObject::connect(player.get(), &orvo::MpvPlayer::playingChanged, player.get(), [&](bool playing) {
            if (playing && ms < 0)
                ms = timer.nsecsElapsed() / 1e6;
        });
        timer.start();
        player->open(url, kHeaders);
        if (!waitUntil([&] { return ms >= 0; }))
            return std::nullopt;
        player->release();
        return ms;
    }});
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    orvo::setLogSink([](const QString &) {}); // libmpv's warnings are not figures
    if (!orvo::initializeMediaEngine())
        return 1;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    orvo::test::FakePortal portal;
    if (!portal.isRunning()) {
        std::fprintf(stderr, "bench_first_frame: the local portal did not start\n");
        return 1;
    }
    const QString url = portal.streamUrl(QStringLiteral("1"));
    std::vector<Scenario> list = scenarios(url);
    std::vector<std::vector<double>> figures(list.size());

    for (Scenario &s : list) // warm-up: the portal's clip, fontconfig, shaders
        s.run();
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (std::optional<double> ms = list[i].run())
                figures[i].push_back(*ms);
            else
                std::fprintf(stderr, "  %s: no frame within 15 s\n", list[i].name);
        }
    }

    std::printf("first frame on %s (%d rounds, Xvfb + Mesa llvmpipe, ao=null)\n",
                qPrintable(orvo::maskSecrets(url)), rounds);
    std::printf("%-48s %9s %9s %9s\n", "", "median", "min", "max");
    for (size_t i = 0; i < list.size(); ++i) {
        std::vector<double> &v = figures[i];
        if (v.empty()) {
            std::printf("%-48s %9s\n", list[i].name, "n/a");
            continue;
        }
        std::sort(v.begin(), v.end());
        std::printf("%-48s %7.1fms %7.1fms %7.1fms\n", list[i].name, v[v.size() / 2], v.front(), v.back());
    }
    orvo::setLogSink(nullptr);
    return 0;
}
