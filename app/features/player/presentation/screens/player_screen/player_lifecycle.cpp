/*
 * Follows the application lifecycle for the player screen. Each reported state is stored for
 * state(). On Paused or Detached, a playing local player is paused. On Resumed, if the screen is
 * mounted and nothing is cast, a stopped player is reopened at its last playing address. subscribe
 * and unsubscribe bracket the single connection to the lifecycle service.
 */
#include "features/player/presentation/screens/player_screen/player_lifecycle.h"

#include "core/platform/log.h"
#include "features/player/domain/cast_sender.h"
#include "features/player/domain/media_player.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

namespace orvo {

PlayerLifecycle::PlayerLifecycle(PlayerScreenContext &context, StreamSupervisor &supervisor, QObject *parent)
    : QObject(parent), m_context(context), m_supervisor(supervisor)
{
}

void PlayerLifecycle::subscribe()
{
    if (AppLifecycle *lifecycle = m_context.services().lifecycle)
        m_subscription = connect(lifecycle, &AppLifecycle::stateChanged, this,
                                 [this](AppLifecycle::State s) { onLifecycle(s); });
}

// Without a lifecycle service the connection was never made, and this disconnects nothing.
void PlayerLifecycle::unsubscribe() { disconnect(m_subscription); }

void PlayerLifecycle::onLifecycle(AppLifecycle::State state)
{
    m_appLifecycleState = state;
    MediaPlayer *player = m_supervisor.player();
    // The video view pauses a playing player when the application goes to
    // the background and never resumes it itself: the return below reopens
    // the stream at the live edge.
    if ((state == AppLifecycle::State::Paused || state == AppLifecycle::State::Detached) && m_supervisor.isPlaying())
        player->pause();
    if (state != AppLifecycle::State::Resumed || !m_context.mounted())
        return;
    const CastSender *cast = m_context.services().cast;
    const std::optional<CastSession> session = cast ? cast->currentSession() : std::nullopt;
    // Either the screen's casting flag or a Cast session still connected leaves the local player
    // as it is.
    if (m_context.isCasting() || (session && session->state == CastConnectionState::Connected)) {
        log(QStringLiteral("App reanudada: Cast activo. Ignorando."));
        return;
    }
    const QString lastPlayingUrl = m_supervisor.lastPlayingUrl();
    // Nothing plays but an address is known, so it reopens there. With no address (nothing has
    // played yet), nothing is done.
    if (!m_supervisor.isPlaying() && !lastPlayingUrl.isEmpty()) {
        log(QStringLiteral("App reanudada desde Background: Reconectando reproductor LOCAL"));
        m_supervisor.reopen(lastPlayingUrl);
    } else if (m_supervisor.isPlaying()) {
        log(QStringLiteral("App reanudada desde PiP: El video ya está corriendo, no hacer nada."));
    }
}

} // namespace orvo
