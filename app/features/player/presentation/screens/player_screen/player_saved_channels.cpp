/*
 * Connects the player screen to favourites and recent channels. start creates one recorder when a
 * recent-channels list exists and forwards favourites' changes. The star toggles a channel and
 * shows a two-second message only when its membership really changed. showing passes the current
 * channel, or its absence, to the recorder.
 */
#include "features/player/presentation/screens/player_screen/player_saved_channels.h"

#include "core/platform/navigator.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "portal/session/favourites.h"
#include "shared/recent_channel_recorder.h"

namespace orvo {

PlayerSavedChannels::PlayerSavedChannels(PlayerScreenContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
}

PlayerSavedChannels::~PlayerSavedChannels() = default;

void PlayerSavedChannels::start()
{
    const PlayerServices &services = m_context.services();
    // The recorder is made once; a repeated start keeps the first one.
    if (services.recentChannels && !m_recorder)
        m_recorder = std::make_unique<RecentChannelRecorder>(*services.scheduler, *services.recentChannels);
    if (services.favourites)
        connect(services.favourites, &SavedChannels::changed, this, &PlayerSavedChannels::favouritesChanged);
}

bool PlayerSavedChannels::isFavourite(const QString &streamId) const
{
    const Favourites *favourites = m_context.services().favourites;
    return favourites && favourites->contains(streamId);
}

void PlayerSavedChannels::toggleFavourite(const LiveStream &channel)
{
    Favourites *favourites = m_context.services().favourites;
    if (!favourites)
        return;
    // Read before the toggle: a message shows only when the result differs from before. Example:
    // was false and added true gives the added message.
    const bool was = favourites->contains(channel.streamId);
    const bool added = favourites->toggle(channel);
    if (added != was && m_context.services().navigator)
        m_context.services().navigator->showMessage(
            added ? QStringLiteral("Añadido a favoritos") : QStringLiteral("Quitado de favoritos"), 2000);
}

void PlayerSavedChannels::showing(const std::optional<LiveStream> &channel)
{
    // Without a recent-channels list, nothing is recorded.
    if (!m_recorder)
        return;
    if (channel)
        m_recorder->playing(*channel);
    else
        m_recorder->stopped();
}

} // namespace orvo
