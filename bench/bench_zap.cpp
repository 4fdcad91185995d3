// Zapping on the real player screen state: from zapToNext to the first frame
// of the next channel, with the same libmpv properties and headers the
// screen always uses. The 500 ms switch pause is part of the figure.
// Run: scripts/bench  (or xvfb-run -a BUILD/bench/bench_zap [ROUNDS])
#include "core/platform/log.h"
#include "features/player/data/mpv_player.h"
#include "features/player/data/mpv_video_item.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "support/test_scope.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <vector>

using namespace orvo;
using namespace orvo::test;

// Times each zapToNext from the call until a frame of the next channel is rendered, over ROUNDS
// rounds, then prints the median, minimum and maximum in milliseconds.
int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    // libmpv needs the C numeric locale, and constructing the Qt application can change it, so
    // this must come after the line above.
    std::setlocale(LC_NUMERIC, "C");
    // The sink reads BENCH_TRACE on every log line, so trace output stays off unless the variable
    // is set.
    orvo::setLogSink([](const QString &line) { if (qEnvironmentVariableIsSet("BENCH_TRACE")) std::fprintf(stderr, "%s\n", qPrintable(line)); });
    if (!initializeMediaEngine())
        return 1;
    // ROUNDS defaults to 5, and anything below 1 or not a number becomes 1 because atoi gives 0.
    // The portal generates rounds + 2 channels, while round r zaps to list[r + 1].
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    FakePortal portal({"--user", TestScope::kUser, "--password", TestScope::kPassword, "--generate",
                       QString::number(rounds + 2)});
    if (!portal.isRunning()) {
        std::fprintf(stderr, "bench_zap: the local portal did not start\n");
        return 1;
    }

    TestScope scope(portal.baseUrl(), TestScope::Clock::Real);
    scope.useSilentMpvPlayers();
    QQuickWindow window;
    window.resize(1280, 720);
    auto *item = new MpvVideoItem(window.contentItem());
    item->setSize(QSizeF(1280, 720));
    window.show();
    const LiveStreamList list = TestScope::channels(rounds + 2);
    PlayerScreenState state;
    scope.install(state);
    // A switch may bring a new player, so the video item is pointed at whichever player the state
    // holds now.
    QObject::connect(&state, &PlayerScreenState::playerChanged, item, [&] { item->setPlayer(state.player()); });
    // The portal encodes a channel's clip on its first request: fetch each
    // stream's first bytes once so that encoding is not measured.
    QNetworkAccessManager nam;
    for (const LiveStream &c : list) {
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(scope.url(c.streamId))));
        waitUntil([reply] { return reply->bytesAvailable() > 0 || reply->isFinished(); }, 60000);
        reply->abort();
        reply->deleteLater();
    }
    state.start(TestScope::args(list[0], list));

    // The player is looked up again from the scope's first created player on every call, not kept.
    auto player = [&] { return qobject_cast<MpvPlayer *>(scope.created.value(0).data()); };
    if (!waitUntil([&] { return player() && player()->isPlaying(); }, 60000)) {
        std::fprintf(stderr, "bench_zap: the first channel did not play (player %s, playlist %s)\n",
                     player() ? "made" : "missing", player() ? qPrintable(maskSecrets(player()->playlist().join(" "))) : "");
        return 1;
    }

    std::vector<double> figures;
    for (int round = 0; round < rounds; ++round) {
        const QString next = scope.url(list[round + 1].streamId);
        bool restarted = false;
        double ms = -1;
        QElapsedTimer timer;
        // Frames still coming from the old channel do not count: the round starts counting only
        // after the player plays with the next URL first in its playlist.
        auto c1 = QObject::connect(player(), &MediaPlayer::playingChanged, player(), [&](bool playing) {
            if (playing && player()->playlist().value(0) == next)
                restarted = true;
        });
        auto c2 = QObject::connect(item, &MpvVideoItem::framesRenderedChanged, item, [&] {
            // Only the first frame after the restart sets ms, and once ms is at least 0 later
            // frames are ignored.
            if (restarted && ms < 0)
                ms = timer.nsecsElapsed() / 1e6;
        });
        timer.start();
        state.switcher().zapToNext();
        // A round that gets no frame within 30 s is reported on stderr and left out of the
        // figures.
        const bool ok = waitUntil([&] { return ms >= 0; }, 30000);
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        if (ok)
            figures.push_back(ms);
        else
            std::fprintf(stderr, "  round %d: no frame of the next channel within 30 s\n", round);
        // The condition is never true, so this always waits the full 2.5 s before the next round
        // starts.
        waitUntil([] { return false; }, 2500); // let the switch window close
    }
    state.teardown();

    std::printf("zap: zapToNext -> first frame of the next channel (%d rounds, Xvfb + Mesa llvmpipe, ao=null)\n",
                rounds);
    if (figures.empty()) {
        std::printf("  n/a\n");
        return 0;
    }
    // With an even count the median is the upper middle value: with 4 figures it is the element at
    // index 2.
    std::sort(figures.begin(), figures.end());
    std::printf("  median %.1f ms, min %.1f ms, max %.1f ms (includes the 500 ms switch pause)\n",
                figures[figures.size() / 2], figures.front(), figures.back());
    // Only this path clears the sink, and the early returns leave it set.
    orvo::setLogSink(nullptr);
    return 0;
}
