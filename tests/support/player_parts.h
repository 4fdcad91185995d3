#pragma once
// A player screen context over a TestScope's services, mounted as the screen
// mounts it when it starts, counting the refreshes and focus requests its
// parts make. Tests of one part build the part over it.
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "support/test_scope.h"

#include <QStringList>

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

} // namespace orvo::test
