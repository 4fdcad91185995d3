/*
 * Presents the player screen as a MediaSession. status and nowPlaying read the switcher, the
 * guide, the casting panel and the supervisor. While casting, the actions go to the casting panel;
 * otherwise they go to the local player or to the switcher. m_paused and m_stopped hold what the
 * user asked of the local player, and each new open clears both. changed() fires only after
 * subscribe. The player's playingChanged is joined once a player and its video surface exist,
 * either at subscribe or at videoSurfaceReady.
 */
#include "features/player/presentation/screens/player_screen/player_media_session.h"

#include "core/platform/log.h"
#include "features/player/domain/media_player.h"
#include "features/player/presentation/screens/player_screen/casting_panel.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_guide.h"
#include "features/player/presentation/screens/player_screen/player_lifecycle.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

namespace orvo {

PlayerMediaSession::PlayerMediaSession(PlayerScreenContext &context, StreamSupervisor &supervisor,
                                       ChannelSwitcher &switcher, CastingPanel &castingPanel, PlayerGuide &guide,
                                       PlayerLifecycle &lifecycle, QObject *parent)
    : MediaSession(parent), m_context(context), m_supervisor(supervisor), m_switcher(switcher),
      m_castingPanel(castingPanel), m_guide(guide), m_lifecycle(lifecycle)
{
}

void PlayerMediaSession::subscribe()
{
    // Each source of a change in what the controls show is tied to report, which only emits
    // changed().
    m_subscriptions = {
        connect(&m_context, &PlayerScreenContext::refreshRequested, this, &PlayerMediaSession::report),
        connect(&m_supervisor, &StreamSupervisor::bufferingChanged, this, &PlayerMediaSession::report),
        connect(&m_supervisor, &StreamSupervisor::openStarted, this,
                [this] {
                    // A new open plays, whatever the user asked of the last one.
                    m_paused = m_stopped = false;
                    report();
                }),
        connect(&m_supervisor, &StreamSupervisor::videoSurfaceReady, this, &PlayerMediaSession::watchPlayer),
        connect(m_guide.entry(), &GuideEntry::changed, this, &PlayerMediaSession::report),
        connect(&m_castingPanel, &CastingPanel::receiverPlayingChanged, this, &PlayerMediaSession::report),
    };
    if (AppLifecycle *lifecycle = m_context.services().lifecycle)
        m_subscriptions.append(connect(lifecycle, &AppLifecycle::stateChanged, this, &PlayerMediaSession::report));
    // The surface may already exist at subscribe time; if not, videoSurfaceReady calls this later.
    watchPlayer();
}

void PlayerMediaSession::unsubscribe()
{
    for (const QMetaObject::Connection &c : std::as_const(m_subscriptions))
        disconnect(c);
    m_subscriptions.clear();
}

void PlayerMediaSession::watchPlayer()
{
    MediaPlayer *player = m_supervisor.player();
    // The flag stops a second connection to the same player's playingChanged.
    if (m_watchingPlayer || !player || !m_supervisor.hasVideoSurface())
        return;
    m_watchingPlayer = true;
    m_subscriptions.append(connect(player, &MediaPlayer::playingChanged, this, &PlayerMediaSession::report));
}

// When unmounted or in error, the session reports Stopped and every can-query is false.
bool PlayerMediaSession::active() const { return m_context.mounted() && !m_supervisor.hasError(); }

// --- What the controls show -----------------------------------------------------

MediaSession::Status PlayerMediaSession::status() const
{
    if (!active())
        return Status::Stopped;
    if (m_context.isCasting())
        return m_castingPanel.receiverPlaying() ? Status::Playing : Status::Paused;
    // Never played (no last address) or stopped by the user gives Stopped, checked ahead of the
    // pause flag.
    if (m_supervisor.lastPlayingUrl().isEmpty() || m_stopped)
        return Status::Stopped;
    if (m_paused)
        return Status::Paused;
    // Held by the video view while the window is in the background.
    const AppLifecycle::State state = m_lifecycle.state();
    // If the user asked for nothing but the player is not playing while the window is in the
    // background, the status is Paused.
    if ((state == AppLifecycle::State::Paused || state == AppLifecycle::State::Detached) && !m_supervisor.isPlaying())
        return Status::Paused;
    // Opening and buffering count as playing: that is what the user asked for.
    return Status::Playing;
}

MediaSession::NowPlaying PlayerMediaSession::nowPlaying() const
{
    const LiveStreamList &channels = m_switcher.channels();
    const int index = m_switcher.currentIndex();
    // The index is checked against the list, so -1 before any channel, or an index past the end,
    // gives an empty NowPlaying.
    if (!m_context.mounted() || index < 0 || index >= channels.size())
        return {};
    return NowPlaying{channels[index].streamId, m_switcher.channelName(), m_guide.entry()->title(),
                      m_switcher.channelLogo()};
}

bool PlayerMediaSession::canPlay() const
{
    return active() && (m_context.isCasting() || !m_supervisor.lastPlayingUrl().isEmpty());
}

bool PlayerMediaSession::canPause() const { return canPlay(); }

bool PlayerMediaSession::canGoNext() const
{
    // Example: index 4 of 5 channels gives 5 < 5, which is false, so there is no Next on the last
    // channel.
    return active() && m_switcher.currentIndex() + 1 < m_switcher.channelCount();
}

bool PlayerMediaSession::canGoPrevious() const { return active() && m_switcher.currentIndex() > 0; }

// --- What the controls do -------------------------------------------------------

void PlayerMediaSession::play()
{
    if (!canPlay())
        return;
    if (m_context.isCasting()) {
        // The panel's button: it sends play when the receiver is not playing.
        if (!m_castingPanel.receiverPlaying())
            m_castingPanel.playPause();
        return;
    }
    MediaPlayer *player = m_supervisor.player();
    if (!player)
        return;
    log(QStringLiteral("▶️ Controles multimedia: reproducir"));
    // After a stop, or with no playlist loaded, play() alone has nothing to resume, so the last
    // address is opened again.
    if (m_stopped || player->playlist().isEmpty()) {
        // Stopped: the channel opens again, at the live edge.
        m_supervisor.reopen(m_supervisor.lastPlayingUrl());
    } else {
        player->play();
    }
    // Cleared here as well as at openStarted, so that status() shows Playing at once.
    m_paused = m_stopped = false;
    report();
}

void PlayerMediaSession::pause()
{
    if (!canPause())
        return;
    if (m_context.isCasting()) {
        if (m_castingPanel.receiverPlaying())
            m_castingPanel.playPause();
        return;
    }
    MediaPlayer *player = m_supervisor.player();
    // A stopped player stays stopped: pause neither pauses it nor sets m_paused.
    if (!player || m_stopped)
        return;
    log(QStringLiteral("⏸️ Controles multimedia: pausa"));
    player->pause();
    m_paused = true;
    report();
}

void PlayerMediaSession::playPause()
{
    // Decided by status(). Example: a receiver that is not playing reports Paused, so play() sends
    // the panel's play.
    if (status() == Status::Playing)
        pause();
    else
        play();
}

void PlayerMediaSession::stop()
{
    // Stop is offered exactly when pause is.
    if (!canPause())
        return;
    if (m_context.isCasting()) {
        // The panel's stop button: the receiver stops and the session ends;
        // local playback comes back when its end is reported.
        m_castingPanel.stop();
        return;
    }
    MediaPlayer *player = m_supervisor.player();
    if (!player || m_stopped)
        return;
    log(QStringLiteral("⏹️ Controles multimedia: detener"));
    player->stop();
    m_stopped = true;
    // The pause flag is cleared so that status() reports Stopped and play() takes the reopen path.
    m_paused = false;
    report();
}

void PlayerMediaSession::next()
{
    if (active())
        m_switcher.zapToNext();
}

void PlayerMediaSession::previous()
{
    if (active())
        m_switcher.zapToPrevious();
}

bool PlayerMediaSession::handleMediaKey(int key)
{
    switch (key) {
    // Treated as a toggle, not as a plain play.
    case Qt::Key_MediaPlay: // most keyboards' one play/pause key
    case Qt::Key_MediaTogglePlayPause:
        playPause();
        return true;
    case Qt::Key_MediaPause:
        pause();
        return true;
    case Qt::Key_MediaStop:
        stop();
        return true;
    case Qt::Key_MediaNext:
        next();
        return true;
    case Qt::Key_MediaPrevious:
        previous();
        return true;
    default:
        return false;
    }
}

} // namespace orvo
