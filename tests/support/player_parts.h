#pragma once
// A player screen context over a TestScope's services, mounted as the screen
// mounts it when it starts, counting the refreshes and focus requests its
// parts make. Tests of one part build the part over it.
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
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
