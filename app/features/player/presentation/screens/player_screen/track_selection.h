#pragma once
// "Audio y subtítulos" on the player screen: the list of the stream's audio
// and subtitle tracks, the user's choice among them (played at once and
// remembered for the channel and the account), and the remembered choice
// played again whenever that channel opens: once per open, as soon as the
// stream's tracks are known. Video-only mode after audio failures wins over
// a remembered or chosen audio track: the audio stays off until the next
// channel.
#include "features/player/domain/track_choices.h"
#include "features/player/presentation/screens/player_screen/track_list_model.h"

#include <QObject>
#include <QString>
#include <optional>

namespace orvo {

class ChannelSwitcher;
class PlayerScreenContext;
class StreamSupervisor;

class TrackSelection : public QObject
{
    Q_OBJECT
public:
    TrackSelection(PlayerScreenContext &context, StreamSupervisor &supervisor, ChannelSwitcher &switcher,
                   QObject *parent = nullptr);

    TrackListModel *model() { return &m_model; }

    // Follows the player's tracks from the moment the player is configured.
    void subscribe();
    void unsubscribe();

    // A row of model() was chosen.
    void choose(int row);

private:
    void follow();
    void onTracks(const QVariantList &entries);
    // The channel whose stream the player holds: the current one when the
    // player's address is the current channel's (not while a zap waits).
    QString channelOfPlayer() const;
    void restore(const QList<MediaTrack> &tracks);

    PlayerScreenContext &m_context;
    StreamSupervisor &m_supervisor;
    ChannelSwitcher &m_switcher;
    TrackListModel m_model;
    std::optional<TrackChoices> m_choices;
    // The remembered choice was looked at for this open (reset by the empty
    // list every open begins with).
    bool m_audioSettled = false;
    bool m_subtitleSettled = false;
    QMetaObject::Connection m_playerReady;
    QMetaObject::Connection m_tracksSubscription;
};

} // namespace orvo
