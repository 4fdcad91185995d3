#pragma once
// What the parts of the player screen share: the services they use, whether
// the screen is still shown, whether the channel plays on a Cast receiver,
// the refresh of the view and the focus requests for it, and the screen's
// timers (every one of them is cancelled when the screen goes).
//
// The facade (PlayerScreenState) owns one context and hands it to each part;
// a test builds one over fakes and drives a part alone.
#include "core/platform/scheduler.h"

#include "portal/catalogue/live_entities.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <set>

namespace orvo {

class AllChannelsCatalogue;
class AppLifecycle;
class CastSender;
class CatchUpStatusCheck;
class CatchUpUrlBuilder;
class FullGuide;
class Favourites;
class LiveUrlBuilder;
class MediaPlayer;
class MprisService;
class Navigator;
class NetworkReachability;
class PreferencesStore;
class RecentChannels;
class ProviderScope;
class StreamDiagnostics;
class WakeLock;
class WindowManager;

struct PlayerServices {
    Scheduler *scheduler = nullptr;
    Navigator *navigator = nullptr;
    WindowManager *windows = nullptr;
    WakeLock *wakeLock = nullptr;
    AppLifecycle *lifecycle = nullptr;
    CastSender *cast = nullptr;
    const LiveUrlBuilder *urls = nullptr; // none: no address can be built
    // Catch-up: its addresses, the check of one that did not open, and the
    // full guide (what follows a programme). Each may be missing.
    const CatchUpUrlBuilder *catchUpUrls = nullptr;
    CatchUpStatusCheck *catchUpCheck = nullptr;
    FullGuide *fullGuide = nullptr;
    PreferencesStore *preferences = nullptr; // none: track choices are not kept
    MprisService *mediaControls = nullptr;   // the desktop's media controls
    // What the portal says about a failed stream; none: nothing is asked.
    StreamDiagnostics *diagnostics = nullptr;
    // The system's word on the network; none: only probes tell.
    NetworkReachability *reachability = nullptr;
    // The account's own lists and every channel of the portal (numbers).
    Favourites *favourites = nullptr;
    RecentChannels *recentChannels = nullptr;
    AllChannelsCatalogue *everyChannel = nullptr;
    // A new media player; the screen owns what it returns.
    std::function<MediaPlayer *()> createPlayer;
    // The run is on a TV device (TV mode): a remote's channel keys zap.
    bool isTelevisionDevice = false;

    // Read from the screen's provider scope. The stream address builder, the
    // Cast backend and the media engine may be missing (null or empty).
    static PlayerServices from(ProviderScope &scope);
};

class PlayerScreenContext : public QObject
{
    Q_OBJECT
public:
    explicit PlayerScreenContext(QObject *parent = nullptr) : QObject(parent) {}

    // Given once, when the screen starts.
    void setServices(PlayerServices services) { m_services = std::move(services); }
    const PlayerServices &services() const { return m_services; }

    // The screen is shown: from its start until its teardown.
    bool mounted() const { return m_mounted; }
    void setMounted(bool mounted) { m_mounted = mounted; }
    // The channel plays on a Cast receiver; the casting controller sets it.
    bool isCasting() const { return m_casting; }
    void setCasting(bool casting) { m_casting = casting; }

    // The stream address of a channel as the player opens it: a playlist's
    // channel has its own, a portal's is built from the session (empty when
    // no server address is stored, or no session can be read).
    QString streamAddress(const LiveStream &channel) const;
    // The request headers to open `address` with: the player's own, with
    // those the playlist gives for its channel over them.
    QMap<QString, QString> streamHeaders(const QString &address) const;
    // Only the headers the playlist gives for that address (none for a
    // portal's channel): what a Cast receiver is asked to send.
    QMap<QString, QString> channelHeaders(const QString &address) const { return m_channelHeaders.value(address); }

    // Clock and timers. Callbacks run only while this context lives.
    qint64 nowMs() const;
    Scheduler::TimerId after(int ms, std::function<void()> fn);
    // Cancels `id` when set and clears it.
    void cancel(Scheduler::TimerId &id);
    // Runs `fn` after the next frame (the next turn of the event loop) if
    // the screen is still shown then.
    void afterNextFrame(std::function<void()> fn);
    // Teardown: nothing of the screen runs any more.
    void cancelAll();

    // The view rebuilds from the state.
    void refresh() { emit refreshRequested(); }
    // A focus move for the view (see PlayerScreenState::focusRequested).
    void requestFocus(const QString &target) { emit focusRequested(target); }

signals:
    void refreshRequested();
    void focusRequested(const QString &target);

private:
    PlayerServices m_services;
    bool m_mounted = false;
    bool m_casting = false;
    // The headers of the playlist channels whose addresses were handed out.
    mutable QHash<QString, QMap<QString, QString>> m_channelHeaders;
    std::set<Scheduler::TimerId> m_timers;
};

} // namespace orvo
