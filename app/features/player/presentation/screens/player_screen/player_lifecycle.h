#pragma once
// The player screen's reaction to the application lifecycle: a playing
// player is paused when the application goes to the background, and the
// stream is reopened at the live edge when it comes back (unless a channel
// plays on a Cast receiver).
#include "core/platform/platform_services.h"

#include <QObject>

namespace orvo {

class PlayerScreenContext;
class StreamSupervisor;

class PlayerLifecycle : public QObject
{
    Q_OBJECT
public:
    PlayerLifecycle(PlayerScreenContext &context, StreamSupervisor &supervisor, QObject *parent = nullptr);

    void subscribe();
    void unsubscribe();
    // The last state reported to the screen (resumed until the first report).
    AppLifecycle::State state() const { return m_appLifecycleState; }
    void onLifecycle(AppLifecycle::State state);

private:
    PlayerScreenContext &m_context;
    StreamSupervisor &m_supervisor;
    AppLifecycle::State m_appLifecycleState = AppLifecycle::State::Resumed;
    QMetaObject::Connection m_subscription;
};

} // namespace orvo
