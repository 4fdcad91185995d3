#pragma once
// The casting panel's actions, shown in place of the video while a channel
// plays on a Cast receiver: pause and play following the receiver's media
// status, stop (the session listener then brings local playback back),
// "Dejar de transmitir" and "Reproducir en este dispositivo". Stopping
// pauses 500 ms between the receiver's media stop and the end of the
// session, and waits at most 3 s for that end.
#include "features/player/domain/cast_sender.h"

#include <QObject>
#include <QString>
#include <functional>

namespace orvo {

class CastingController;
class ChannelSwitcher;
class PlayerScreenContext;

class CastingPanel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kStopPauseMs = 500;
    static constexpr int kDisconnectLimitMs = 3000;

    CastingPanel(PlayerScreenContext &context, ChannelSwitcher &switcher, CastingController &casting,
                 QObject *parent = nullptr);

    // The receiver's media status from the screen's start to its teardown.
    void subscribe();
    void unsubscribe();
    // The receiver plays: the button shows pause (otherwise play).
    bool receiverPlaying() const { return m_receiverPlaying; }

    void playPause();
    void stop();
    void leaveCasting();
    void playHere();

signals:
    void receiverPlayingChanged();

private:
    void onMediaStatus(const std::optional<CastMediaStatus> &status);
    bool hasSession() const;
    // Stops the receiver's media, waits 500 ms, then ends the session and
    // stops casting, waiting at most 3 s for it. `done` gets the outcome of
    // the media stop; an unanswered end is not a failure.
    void stopThenEndSession(CastDone done);

    PlayerScreenContext &m_context;
    ChannelSwitcher &m_switcher;
    CastingController &m_casting;
    bool m_receiverPlaying = false;
    QMetaObject::Connection m_statusSubscription;
};

} // namespace orvo
