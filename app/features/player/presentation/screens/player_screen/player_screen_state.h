#pragma once
// State of the live player screen: it owns the one media player of the
// screen, opens and supervises the stream, switches channels in place, runs
// the overlay timers, answers keys, gestures and back requests, follows the
// window and the application lifecycle, and tracks the Cast session.
//
// The QML view only lays out, binds and forwards input: every decision is
// taken here, so all of it can be driven without a window.
#include "core/platform/platform_services.h"
#include "core/platform/scheduler.h"
#include "features/live/domain/live_entities.h"
#include "features/player/domain/cast_sender.h"
#include "features/player/domain/playback_args.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <deque>
#include <functional>
#include <optional>
#include <set>

namespace orvo {

class MediaPlayer;

class PlayerScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    // Which of the view's states applies: error view, progress indicator,
    // or the layers over the video.
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isPlayerInitialized READ isPlayerInitialized NOTIFY isPlayerInitializedChanged)
    Q_PROPERTY(bool isCasting READ isCasting NOTIFY isCastingChanged)
    Q_PROPERTY(bool showControls READ showControls NOTIFY showControlsChanged)
    Q_PROPERTY(bool showMiniGuide READ showMiniGuide NOTIFY showMiniGuideChanged)
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY isFullScreenChanged)
    // Something was handed to the player (or the receiver): false shows the
    // loading overlay, true the buffering indicator and the channel badge.
    Q_PROPERTY(bool hasOpened READ hasOpened NOTIFY hasOpenedChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    // The current channel.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(QString channelName READ channelName NOTIFY channelNameChanged)
    Q_PROPERTY(QString channelLogo READ channelLogo NOTIFY channelLogoChanged)
    // The carousel's list: one map per channel with "name", "streamIcon"
    // (empty when absent), "streamId" and "itemKey" (unique in the list).
    Q_PROPERTY(QVariantList channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(int channelCount READ channelCount NOTIFY channelsChanged)
    // The media player for the video item; null until the first load has
    // configured it and made its video surface.
    Q_PROPERTY(QObject *player READ player NOTIFY playerChanged)
    // Layout conditions from the size the view reports (setViewSize).
    Q_PROPERTY(bool isTV READ isTV NOTIFY layoutChanged)
    Q_PROPERTY(bool isCompact READ isCompact NOTIFY layoutChanged)
    Q_PROPERTY(bool mounted READ mounted NOTIFY mountedChanged)

public:
    explicit PlayerScreenState(QObject *parent = nullptr);
    ~PlayerScreenState() override;

    // Delays and limits of the screen, all in one place.
    static constexpr int kHideControlsMs = 3000;
    static constexpr int kMiniGuideLongS = 10;
    static constexpr int kMiniGuideShortS = 5;
    static constexpr int kSwitchPauseMs = 500;
    static constexpr int kSwitchSettleMs = 2000;
    static constexpr int kReconnectDelayMs = 2000;
    static constexpr int kRetryDelayMs = 2000;
    static constexpr int kFastStartWindowS = 5;
    static constexpr int kMaxRetries = 3;
    static constexpr int kVideoOnlyDelayMs = 500;
    static constexpr int kCastMessageMs = 4000;
    static constexpr int kTapLayerSwipeSpeed = 300;
    static constexpr int kScreenSwipeSpeed = 100;

    // --- Properties -------------------------------------------------------
    bool hasError() const { return _hasError; }
    QString errorMessage() const { return _errorMessage; }
    bool isPlayerInitialized() const { return _isPlayerInitialized; }
    bool isCasting() const { return _isCasting; }
    bool showControls() const { return _showControls; }
    bool showMiniGuide() const { return _showMiniGuide; }
    bool isFullScreen() const { return _isFullScreen; }
    bool hasOpened() const { return !_lastPlayingUrl.isEmpty(); }
    bool buffering() const { return _buffering; }
    int currentIndex() const { return _currentIndex; }
    QString channelName() const;
    QString channelLogo() const;
    QVariantList channels() const { return _channelModel; }
    int channelCount() const { return int(_channels.size()); }
    QObject *player() const;
    bool isTV() const { return _isTV; }
    bool isCompact() const { return _isCompact; }
    bool mounted() const { return _mounted; }

    // --- Screen life ------------------------------------------------------
    // The start sequence, run once when the screen is first shown. `args`
    // holds a PlaybackArgs.
    Q_INVOKABLE void start(const QVariant &args);
    // The screen's arguments were replaced while it is shown.
    Q_INVOKABLE void replaceArgs(const QVariant &args);
    // Runs once; also run by the destructor when the view did not call it.
    Q_INVOKABLE void teardown();
    // The view's size, reported on every change (layout conditions).
    Q_INVOKABLE void setViewSize(qreal width, qreal height);
    // "Volver": leaves the screen (pops it off the navigation stack once),
    // handing back closingResult().
    Q_INVOKABLE void leave();
    // What the screen was showing as it closes, for the screen below:
    // "streamId" and "index" (in the channel list it was given).
    QVariantMap closingResult() const;
    // "Reintentar" in the error view: the current channel opens again with a
    // fresh retry budget, as at the first open.
    Q_INVOKABLE void retryAfterError();

    // --- Channel switching ------------------------------------------------
    Q_INVOKABLE void zapNext() { if (_mounted) _zapNext(); }
    Q_INVOKABLE void zapPrevious() { if (_mounted) _zapPrevious(); }
    Q_INVOKABLE void onCanalSeleccionado(int index) { if (_mounted) _onCanalSeleccionado(index); }
    // The carousel's interaction report: settled is true when a scroll ended.
    Q_INVOKABLE void onCarouselInteraction(bool settled);

    // --- Overlays and timers ----------------------------------------------
    Q_INVOKABLE void startHideTimer() { if (_mounted) _startHideTimer(); }
    Q_INVOKABLE void iniciarTemporizadorMiniGuia(int seconds) { if (_mounted) _iniciarTemporizadorMiniGuia(seconds); }
    Q_INVOKABLE void abrirMiniGuiaYCentrar() { if (_mounted) _abrirMiniGuiaYCentrar(); }
    // Pointer movement over the screen.
    Q_INVOKABLE void wakeControls() { if (_mounted) _wakeControls(); }
    Q_INVOKABLE void onScreenTap() { if (_mounted) _onScreenTap(); }
    // The tap layer's tap: the same as onScreenTap.
    Q_INVOKABLE void toggleVisibilidadYReiniciarTimer() { if (_mounted) _toggleVisibilidadYReiniciarTimer(); }
    // A tap on the channel badge.
    Q_INVOKABLE void onBadgeTap();

    // --- Window -----------------------------------------------------------
    Q_INVOKABLE void toggleFullScreen() { if (_mounted) _toggleFullScreen(); }
    // The full-screen button's press (logs it, then toggles).
    Q_INVOKABLE void onFullScreenButton();
    // A double tap on the video.
    Q_INVOKABLE void onVideoDoubleTap() { toggleFullScreen(); }

    // --- Keys (Qt::Key values; repeats are never acted on) ----------------
    // The application-wide handler. start() installs it as an application
    // event filter that sees every key press first; the view need not call it.
    Q_INVOKABLE bool handleHardwareKeyEvent(int key, bool isAutoRepeat = false);
    // The video's handler (when the video has the focus).
    Q_INVOKABLE bool handleVideoKey(int key, bool isAutoRepeat = false);
    // The root's handler (when nothing inside took the key).
    Q_INVOKABLE bool handleRootKey(int key, bool isAutoRepeat = false);

    // --- Gestures and back ------------------------------------------------
    // End of a vertical drag on the tap layer, in logical px/s (upward
    // negative); pass 0 when the toolkit reported no speed.
    Q_INVOKABLE void onTapLayerSwipe(qreal velocityY);
    // End of a vertical drag anywhere else; `reported` false when there was
    // no speed (then it is ignored).
    Q_INVOKABLE void onScreenSwipe(qreal velocityY, bool reported = true);
    // A back request (system or toolkit). Never closes the screen by itself:
    // the first hides the overlays, the next leaves. In the error state it
    // leaves at once.
    Q_INVOKABLE void handleBack();

    // --- Cast -------------------------------------------------------------
    // Set by the casting panel's stop button; outlives the screen.
    static bool castStopRequested();
    static void setCastStopRequested(bool requested);
    // Back to local playback (after casting): opens `address` 500 ms later
    // unless it is already opening or playing (forceReopen: open anyway).
    Q_INVOKABLE void openStream(const QString &address, bool forceReopen = false)
    {
        if (_mounted)
            _openStream(address, forceReopen);
    }
    // Starts casting `address` (empty: the current channel).
    Q_INVOKABLE void iniciarCast(const QString &address) { _iniciarCast(address); }
    // The receiver's address form: a final ".ts" becomes ".m3u8".
    static QString castAddress(const QString &address);

    // The stream header map sent with every open.
    static QMap<QString, QString> streamHttpHeaders();

    // Test and view access to internals that have no view property.
    MediaPlayer *mediaPlayer() const { return _player; }
    int retryCount() const { return _retryCount; }
    bool isSwitchingChannel() const { return _isSwitchingChannel; }
    bool audioDisabled() const { return _audioDisabled; }
    bool isOpening() const { return _isOpening; }
    AppLifecycle::State appLifecycleState() const { return _appLifecycleState; }
    QString currentUrl() const { return _currentUrl(); }
    // The last address handed to the player (or receiver); never for display.
    QString lastPlayingUrl() const { return _lastPlayingUrl; }

signals:
    void hasErrorChanged();
    void errorMessageChanged();
    void isPlayerInitializedChanged();
    void isCastingChanged();
    void showControlsChanged();
    void showMiniGuideChanged();
    void isFullScreenChanged();
    void hasOpenedChanged();
    void bufferingChanged();
    void currentIndexChanged();
    void channelNameChanged();
    void channelLogoChanged();
    void channelsChanged();
    void playerChanged();
    void layoutChanged();
    void mountedChanged();
    // A focus move for the view: "video" (the video's handle), "ui" (the
    // overlay group), "overlay" (the first focusable control inside the
    // overlay group), "down" (one step downwards from the focused element).
    void focusRequested(const QString &target);
    // Emitted after every refresh, whether or not a property changed.
    void refreshed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Done = std::function<void()>;

    // Opening.
    void _initPlayer(const QString &address, Done done = {});
    void _runFirstLoad(const QString &address, Done done);
    bool _configurePlayerProperties();
    bool _configureEngineBuffer(MediaPlayer *player);
    void _abandonFirstLoad();
    // Sets the address as the one playing and opens it on the player.
    void _handToPlayer(const QString &address);
    void _openStream(const QString &address, bool forceReopen = false);
    void _safeLoadChannel(const QString &address);
    void playStream(const QString &address);
    void _reopen(const QString &address);
    QString _currentUrl() const;

    // Supervision.
    void _subscribeToPlayer(MediaPlayer *player);
    void _cancelPlayerSubscriptions();
    void _onPlaying(bool playing);
    void _onBuffering(bool buffering);
    void _onTracks(const QVariantList &tracks);
    void _onCompleted(bool completed);
    void _onPlaybackError(const QString &message);
    void _reconnectAfterCut();
    void _countedRetry();
    void _retry();
    bool _withinFastStartWindow() const;
    bool _playerPlaying() const;
    void _lookAgainWhenWindowCloses(bool error);
    void _lateLook(qint64 windowStart);

    // Switching.
    void _zapNext();
    void _zapPrevious();
    void _zapTo(int index);
    void _onCanalSeleccionado(int index);
    void _showCastConfirmation(const QString &name);
    void _setChannelPosition(const PlaybackArgs &args, bool logEmpty);

    // Overlays and timers.
    void _startHideTimer();
    void _iniciarTemporizadorMiniGuia(int seconds);
    void _abrirMiniGuiaYCentrar();
    void _wakeControls();
    void _onScreenTap();
    void _toggleVisibilidadYReiniciarTimer() { _onScreenTap(); }
    void _checkDeviceType() {}
    void _cancelTimer(Scheduler::TimerId &id);
    void _afterNextFrame(std::function<void()> fn);

    // Window and lifecycle.
    void _toggleFullScreen();
    void _initPip() {}
    void _updatePipForCasting() {}
    void _onLifecycle(AppLifecycle::State state);

    // Cast.
    void _installCastListeners();
    void _onCastMediaStatus(const std::optional<CastMediaStatus> &status);
    void _onCastSession(const std::optional<CastSession> &session);
    void _iniciarCast(const QString &address);
    void _loadCastMedia(const QString &address, const QString &titulo = {},
                        std::function<void(const QString &)> onFailure = {});
    void _loadCastMediaImpl(const QString &address, const QString &title, CastDone done);
    void _setCasting(bool casting);

    // Refresh: emit the NOTIFY signal of every view property that changed.
    void refresh();
    Scheduler::TimerId _after(int ms, std::function<void()> fn);
    Scheduler &scheduler() const;

    struct Snapshot {
        bool hasError = false;
        QString errorMessage;
        bool isPlayerInitialized = false;
        bool isCasting = false;
        bool showControls = true;
        bool showMiniGuide = false;
        bool isFullScreen = false;
        bool hasOpened = false;
        int currentIndex = 0;
        QString channelName;
        QString channelLogo;
    };
    Snapshot snapshot() const;
    void rebuildChannelModel();

    // Player objects.
    MediaPlayer *_player = nullptr;
    bool _videoSurface = false;
    bool _isPlayerInitialized = false;
    // The first load runs from the player's creation until its open; loads
    // asked for meanwhile wait for it, in order.
    bool _firstLoadRunning = false;
    bool _firstLoadExecuting = false;
    struct PendingLoad {
        QString address;
        Done done;
    };
    std::deque<PendingLoad> _pendingLoads;

    // Channel position.
    PlaybackArgs _args;
    LiveStreamList _channels;
    QVariantList _channelModel;
    int _currentIndex = 0;
    QString _lastPlayingUrl;

    // Opening and recovery.
    bool _isOpening = false;
    std::optional<qint64> _lastOpenTime;
    bool _isSwitchingChannel = false;
    int _retryCount = 0;
    bool _isRetrying = false;
    bool _audioDisabled = false;
    int _reconnectsPending = 0;
    // The look again at the end of a fast-start window (one per window).
    Scheduler::TimerId _lateLookTimer = 0;
    qint64 _lateLookWindow = 0;
    bool _lateLookError = false;
    bool _lateLookEnd = false;

    // Error display.
    bool _hasError = false;
    QString _errorMessage;

    // Subscriptions.
    QMetaObject::Connection _errorSubscription;
    QMetaObject::Connection _playingSubscription;
    QMetaObject::Connection _completedSubscription;
    QMetaObject::Connection _tracksSubscription;
    QMetaObject::Connection _bufferingSubscription;
    QMetaObject::Connection _castSessionSubscription;
    QMetaObject::Connection _castMediaStatusSubscription;
    QMetaObject::Connection _lifecycleSubscription;
    bool _keyHandlerInstalled = false;

    // Overlay and input.
    bool _showControls = true;
    bool _showMiniGuide = false;
    Scheduler::TimerId _hideTimer = 0;
    Scheduler::TimerId _miniGuideTimer = 0;
    bool _isTV = false;
    bool _isCompact = false;
    bool _isFullScreen = false;
    bool _buffering = false;

    // Casting and lifecycle.
    bool _isCasting = false;
    AppLifecycle::State _appLifecycleState = AppLifecycle::State::Resumed;

    // Life of the screen.
    bool _started = false;
    bool _mounted = false;
    bool _tornDown = false;
    bool _leaving = false;
    std::set<Scheduler::TimerId> _timers;
    Snapshot _shown;
};

} // namespace orvo
