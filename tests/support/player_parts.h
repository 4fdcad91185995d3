#pragma once
// The player screen's parts for the tests of one part: a context over a
// TestScope's services, mounted as the screen mounts it when it starts, and
// the parts made and started as the screen (PlayerScreenState) does it.
#include "features/player/domain/playback_args.h"
#include "features/player/presentation/screens/player_screen/cast_connection_flow.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/casting_panel.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/full_screen_controller.h"
#include "features/player/presentation/screens/player_screen/overlay_controller.h"
#include "features/player/presentation/screens/player_screen/player_lifecycle.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"
#include "support/test_scope.h"

#include <QStringList>
#include <functional>

namespace orvo::test {

struct MountedContext {
    explicit MountedContext(TestScope &scope)
    {
        context.setServices(PlayerServices::from(scope.providers));
        context.setMounted(true);
        QObject::connect(&context, &PlayerScreenContext::refreshRequested, [this] { ++refreshes; });
        QObject::connect(&context, &PlayerScreenContext::focusRequested,
                         [this](const QString &target) { focus.append(target); });
    }

    PlayerScreenContext context;
    int refreshes = 0;
    QStringList focus;
};

// Every part of the player screen over one mounted context, made in the
// screen's order. The start steps below are the screen's own, in its order;
// a test runs those its part needs. The signals between parts are left
// unconnected, so a test sees what its part does by itself.
struct PlayerParts {
    explicit PlayerParts(TestScope &scope) : scope(scope) {}

    // Step 1: the casting controller reads the lifecycle state, which
    // follows the application from now on.
    void subscribeLifecycle()
    {
        casting.setLifecycleState([this] { return lifecycle.state(); });
        lifecycle.subscribe();
    }
    // Step 2: the channel list and position, and the first load of the
    // current channel, run at once unless `runFirstLoad` is false (the screen
    // runs it on the next turn of the event loop).
    void openFirstChannel(const PlaybackArgs &args, bool runFirstLoad = true)
    {
        switcher.setUp(args);
        supervisor.loadStream(switcher.currentUrl());
        if (runFirstLoad)
            scope.scheduler.runPending();
    }
    // Step 3: the device list, the receiver's status and the Cast session
    // are followed from now on.
    void subscribeCast()
    {
        castConnection.subscribe();
        castingPanel.subscribe();
        casting.installListeners();
    }
    // The three steps.
    void start(const PlaybackArgs &args)
    {
        subscribeLifecycle();
        openFirstChannel(args);
        subscribeCast();
    }

    TestScope &scope;
    MountedContext mounted{scope};
    StreamSupervisor supervisor{mounted.context};
    ChannelSwitcher switcher{mounted.context, supervisor};
    OverlayController overlay{mounted.context};
    FullScreenController fullScreen{mounted.context};
    PlayerLifecycle lifecycle{mounted.context, supervisor};
    CastingController casting{mounted.context, supervisor, switcher};
    CastConnectionFlow castConnection{mounted.context, supervisor, switcher, casting};
    CastingPanel castingPanel{mounted.context, switcher, casting};
};

// A dead channel, as one that answers HTTP 500 does: every open of `player`
// from the `answered`-th on fails at once (an error, then the end), while
// the clock moves 50 ms at a time until `gaveUp` holds. Returns how long
// that took, or -1 when it did not happen within 30 s.
inline qint64 failEveryOpen(TestScope &scope, FakeMediaPlayer &player, qsizetype answered,
                            const std::function<bool()> &gaveUp)
{
    const qint64 t0 = scope.scheduler.nowMs();
    for (int step = 0; step < 600; ++step) {
        while (answered < player.opens.size()) {
            ++answered;
            player.fail(QStringLiteral("Failed to open ") + player.opens[answered - 1].url);
            player.setCompleted(true);
        }
        if (gaveUp())
            return scope.scheduler.nowMs() - t0;
        scope.scheduler.advance(50);
    }
    return -1;
}

} // namespace orvo::test
