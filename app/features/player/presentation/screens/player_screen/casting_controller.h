#pragma once
// The casting controller: the player screen's dealings with a Google Cast
// receiver through the CastSender. It follows the Cast session and the
// receiver's media status, stops the local player while a channel plays on
// the receiver, sends channels there as HLS addresses, and brings playback
// back to this device when the session drops. It also pauses receiver
// discovery while the local stream buffers.
//
// The Cast button's flow (CastConnectionFlow) and the casting panel
// (CastingPanel) are built on it.
#include "core/platform/platform_services.h"
#include "features/player/domain/cast_sender.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orvo {

class ChannelSwitcher;
class PlayerScreenContext;
class StreamSupervisor;

class CastingController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCastMessageMs = 4000;

    CastingController(PlayerScreenContext &context, StreamSupervisor &supervisor, ChannelSwitcher &switcher,
                      QObject *parent = nullptr);

    // The last application lifecycle state the screen saw (a dropped session
    // resumes local playback only in the foreground).
    void setLifecycleState(std::function<AppLifecycle::State()> source) { m_lifecycleState = std::move(source); }

    // The media status listener, then the session listener; each stream
    // gives its current value to a new listener first.
    void installListeners();
    void cancelListeners();

    // Starts casting `address` (empty: the current channel).
    void startCasting(const QString &address);
    // Another channel on the receiver while casting, titled `title` (empty:
    // the current channel's name); `onFailure` runs after casting ended
    // because the receiver could not load it.
    void loadOnReceiver(const QString &address, const QString &title = {},
                        std::function<void(const CastResult &)> onFailure = {});
    // A channel switch while casting: load it and confirm it on screen.
    void sendToReceiver(const QString &address, const QString &title);
    // The local stream's buffering: discovery pauses while it buffers.
    void onLocalBuffering(bool buffering);

    // The receiver's address form: a final ".ts" becomes ".m3u8".
    static QString castAddress(const QString &address);

    // Casting starts or ends: the view is refreshed.
    void setCasting(bool casting);

private:
    void onCastMediaStatus(const std::optional<CastMediaStatus> &status);
    void onCastSession(const std::optional<CastSession> &session);
    void sendLoad(const QString &address, const QString &title, CastDone done);
    void showCastConfirmation(const QString &name);

    PlayerScreenContext &m_context;
    StreamSupervisor &m_supervisor;
    ChannelSwitcher &m_switcher;
    std::function<AppLifecycle::State()> m_lifecycleState;
    QMetaObject::Connection m_castSessionSubscription;
    QMetaObject::Connection m_castMediaStatusSubscription;
};

} // namespace orvo
