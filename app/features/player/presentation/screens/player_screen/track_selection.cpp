/*
 * Links the player's track reports to the track list model and applies the user's remembered audio
 * and subtitle choices for each channel and account. subscribe() opens the choice store and starts
 * following tracksChanged once the supervisor has a video surface. Each report refreshes the
 * model, and restore() then applies the remembered picks once per open, guarded by two settled
 * flags that the empty list at the start of an open clears. choose() plays a row the user picked,
 * stores it for the channel and marks it settled, so restore() does not override it during this
 * open.
 */
#include "features/player/presentation/screens/player_screen/track_selection.h"

#include "core/platform/log.h"
#include "features/player/domain/media_player.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

namespace orvo {

namespace {

bool hasKind(const QList<MediaTrack> &tracks, MediaTrack::Kind kind)
{
    return std::any_of(tracks.cbegin(), tracks.cend(), [kind](const MediaTrack &t) { return t.kind == kind; });
}

} // namespace

TrackSelection::TrackSelection(PlayerScreenContext &context, StreamSupervisor &supervisor, ChannelSwitcher &switcher,
                               QObject *parent)
    : QObject(parent), m_context(context), m_supervisor(supervisor), m_switcher(switcher)
{
}

void TrackSelection::subscribe()
{
    // Without a preferences store m_choices stays empty: tracks are still listed and chosen, but
    // nothing is remembered or restored.
    if (PreferencesStore *prefs = m_context.services().preferences)
        m_choices.emplace(*prefs);
    m_playerReady = connect(&m_supervisor, &StreamSupervisor::videoSurfaceReady, this, &TrackSelection::follow);
    // Called at once as well, because the surface may be ready before the connection exists; the
    // check in follow() keeps the subscription single.
    follow();
}

void TrackSelection::unsubscribe()
{
    disconnect(m_playerReady);
    disconnect(m_tracksSubscription);
}

void TrackSelection::follow()
{
    MediaPlayer *player = m_supervisor.player();
    // When there is no player or no video surface yet, this returns; videoSurfaceReady calls back
    // later.
    if (m_tracksSubscription || !player || !m_supervisor.hasVideoSurface())
        return;
    m_tracksSubscription = connect(player, &MediaPlayer::tracksChanged, this, &TrackSelection::onTracks);
}

QString TrackSelection::channelOfPlayer() const
{
    const MediaPlayer *player = m_supervisor.player();
    const LiveStreamList &channels = m_switcher.channels();
    const int index = m_switcher.currentIndex();
    if (!player || index < 0 || index >= channels.size())
        return {};
    // Only the first playlist entry is compared with the switcher's current address. During a zap
    // they differ, the result is empty, and nothing is restored or remembered for a channel the
    // player does not hold.
    const QString playing = player->playlist().value(0);
    return !playing.isEmpty() && playing == m_switcher.currentUrl() ? channels[index].streamId : QString();
}

void TrackSelection::onTracks(const QVariantList &entries)
{
    const QList<MediaTrack> tracks = MediaTrack::fromList(entries);
    // The model is updated first, even with an empty list, which clears its rows.
    m_model.setTracks(tracks);
    if (tracks.isEmpty()) {
        // Every open starts with no tracks: the remembered choice applies anew.
        m_audioSettled = m_subtitleSettled = false;
        return;
    }
    // When unmounted or casting, the flags stay false, so a later report can still restore.
    if (m_context.mounted() && !m_context.isCasting())
        restore(tracks);
}

void TrackSelection::restore(const QList<MediaTrack> &tracks)
{
    MediaPlayer *player = m_supervisor.player();
    const QString channel = channelOfPlayer();
    // With both flags set this open is already handled, and later reports in the same open do
    // nothing.
    if (!player || !m_choices || channel.isEmpty() || (m_audioSettled && m_subtitleSettled))
        return;
    const bool audioKnown = hasKind(tracks, MediaTrack::Kind::Audio);
    const bool subtitlesKnown = hasKind(tracks, MediaTrack::Kind::Subtitle);
    const ChannelTracks chosen = m_choices->forChannel(m_choices->account(), channel);

    // Audio settles only once an audio track is reported, so a first report without audio waits
    // for the next one.
    if (!m_audioSettled && audioKnown) {
        m_audioSettled = true;
        // Video-only mode keeps the audio off whatever was chosen.
        const auto t = chosen.audio ? chosen.audio->find(tracks, MediaTrack::Kind::Audio) : std::nullopt;
        // The flag is set even when nothing is sent, so the pick is not tried again during this
        // open.
        if (t && !t->selected && !m_supervisor.audioDisabled()) {
            log(QStringLiteral("🎧 Pista de audio recordada: ") + clipForLog(TrackListModel::label(*t)));
            player->selectAudioTrack(t->id);
            m_model.markSelected(MediaTrack::Kind::Audio, t->id);
        }
    }
    if (m_subtitleSettled)
        return;
    if (!chosen.subtitle) {
        // With nothing remembered for subtitles, the flag settles once subtitle tracks appear,
        // leaving the player's default.
        m_subtitleSettled = subtitlesKnown;
    } else if (chosen.subtitle->none) {
        // Nothing to wait for: subtitles shown by default go at once.
        m_subtitleSettled = true;
        const bool shown = std::any_of(tracks.cbegin(), tracks.cend(), [](const MediaTrack &t) {
            return t.kind == MediaTrack::Kind::Subtitle && t.selected;
        });
        if (shown) {
            log(QStringLiteral("💬 Subtítulos desactivados (recordado)"));
            player->selectSubtitleTrack(QStringLiteral("no"));
            m_model.markSelected(MediaTrack::Kind::Subtitle, QStringLiteral("no"));
        }
    } else if (subtitlesKnown) {
        m_subtitleSettled = true;
        // A remembered track missing from the list leaves the player's choice, and the flag is
        // still settled.
        const auto t = chosen.subtitle->find(tracks, MediaTrack::Kind::Subtitle);
        if (t && !t->selected) {
            log(QStringLiteral("💬 Subtítulos recordados: ") + clipForLog(TrackListModel::label(*t)));
            player->selectSubtitleTrack(t->id);
            m_model.markSelected(MediaTrack::Kind::Subtitle, t->id);
        }
    }
}

void TrackSelection::choose(int row)
{
    const TrackListModel::Row *chosen = m_model.row(row);
    MediaPlayer *player = m_supervisor.player();
    if (!chosen || !player || !m_context.mounted() || m_context.isCasting())
        return;
    const MediaTrack track = chosen->track;
    // The "Sin subtítulos" row is stored as a none pick rather than as a track.
    const bool none = track.kind == MediaTrack::Kind::Subtitle && track.id == QLatin1String("no");
    const TrackPick pick = none ? TrackPick{true, {}, {}, {}} : TrackPick::of(track);
    const QString channel = channelOfPlayer();
    // Stored even in video-only mode, so the audio pick plays when the channel opens again.
    if (m_choices && !channel.isEmpty())
        m_choices->remember(m_choices->account(), channel, track.kind, pick);
    // The user's choice stands for the rest of this open.
    if (track.kind == MediaTrack::Kind::Audio) {
        m_audioSettled = true;
        log(QStringLiteral("🎧 Pista de audio elegida: ") + clipForLog(chosen->label));
        if (m_supervisor.audioDisabled()) {
            log(QStringLiteral("🔇 Audio desactivado por inestabilidad (solo video): la pista elegida sonará al volver a abrir el canal."));
            // The choice is stored and settled but neither sent to the player nor marked in the
            // model.
            return;
        }
        player->selectAudioTrack(track.id);
    } else {
        m_subtitleSettled = true;
        log(none ? QStringLiteral("💬 Subtítulos desactivados") : QStringLiteral("💬 Subtítulos elegidos: ") + clipForLog(chosen->label));
        player->selectSubtitleTrack(none ? QStringLiteral("no") : track.id);
    }
    // Shows the choice before the player's next tracksChanged report, whose rows then replace it
    // through setTracks().
    m_model.markSelected(track.kind, track.id);
}

} // namespace orvo
