#pragma once
// What a real player's libmpv instance says about itself, for tests that
// check what libmpv does rather than what the player reports.
#include "features/player/data/mpv_player.h"

#include <QString>

#include <mpv/client.h>

namespace orvo::test {

// A property as libmpv's text form of it; empty when it has none.
inline QString mpvProperty(MpvPlayer &player, const char *name)
{
    char *value = mpv_get_property_string(player.handle(), name);
    const QString out = value ? QString::fromUtf8(value) : QString();
    mpv_free(value);
    return out;
}

} // namespace orvo::test
