#pragma once
// The player screen as the desktop's media controls and the keyboard's
// media keys see it: the channel that plays (its name, its logo, what is on
// now), whether it plays, and the transport actions. Next and Previous zap
// as Right and Left do; while a channel plays on a Cast receiver, play,
// pause and stop drive the receiver as the casting panel's buttons do.
#include "core/platform/media_session.h"

#include <QList>
#include <QMetaObject>

namespace orvo {

class CastingPanel;
class ChannelSwitcher;
class PlayerGuide;
class PlayerLifecycle;
class PlayerScreenContext;
class StreamSupervisor;

class PlayerMediaSession : public MediaSession
{
    Q_OBJECT
public:
    PlayerMediaSession(PlayerScreenContext &context, StreamSupervisor &supervisor, ChannelSwitcher &switcher,
                       CastingPanel &castingPanel, PlayerGuide &guide, PlayerLifecycle &lifecycle,
                       QObject *parent = nullptr);

    // From the screen's start to its teardown: every change of what the
    // controls show is reported through changed().
    void subscribe();
    void unsubscribe();

    Status status() const override;
    NowPlaying nowPlaying() const override;
    bool canPlay() const override;
    bool canPause() const override;
    bool canGoNext() const override;
    bool canGoPrevious() const override;

    void play() override;
    void pause() override;
    void playPause() override;
    void stop() override;
    void next() override;
    void previous() override;

    // The keyboard's media keys (Qt::Key_MediaPlay and the rest): true when
    // `key` is one of them and was acted on.
    bool handleMediaKey(int key);

private:
    bool active() const;
    void watchPlayer();
    void report() { emit changed(); }

    PlayerScreenContext &m_context;
    StreamSupervisor &m_supervisor;
    ChannelSwitcher &m_switcher;
    CastingPanel &m_castingPanel;
    PlayerGuide &m_guide;
    PlayerLifecycle &m_lifecycle;
    // What the user asked of the local player; any new open plays again.
    bool m_paused = false;
    bool m_stopped = false;
    bool m_watchingPlayer = false;
    QList<QMetaObject::Connection> m_subscriptions;
};

} // namespace orvo
