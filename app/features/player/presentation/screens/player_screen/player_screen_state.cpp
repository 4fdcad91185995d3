#include "features/player/presentation/screens/player_screen/player_screen_state.h"

#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/window_manager.h"
#include "core/providers/app_providers.h"
#include "core/utils/device_utils.h"
#include "core/utils/live_url_builder.h"
#include "features/player/domain/media_player.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSet>
#include <QWindow>
#include <algorithm>
#include <exception>
#include <utility>

namespace orvo {

namespace {

struct NativeProperty {
    const char *name;
    const char *value;
};

// Low-latency live playback: set once per player, in this order.
constexpr NativeProperty kPlayerSetup[] = {
    {"hwdec", "auto-safe"},
    {"autosync", "30"},
    {"video-sync", "audio"},
    {"framedrop", "vo"},
    {"profile", "low-latency"},
    {"cache", "yes"},
    {"cache-secs", "2"},
    {"stream-buffer-size", "4m"},
    {"vd-lavc-threads", "2"},
};

// Network buffering; applied after the profile so that these values win.
constexpr NativeProperty kEngineBuffer[] = {
    {"network-timeout", "30"},
    {"stream-buffer-size", "10MiB"},
    {"cache", "yes"},
    {"demuxer-max-bytes", "16777216"},
    {"demuxer-max-back-bytes", "1048576"},
    {"demuxer-readahead-secs", "10"},
    {"tls-verify", "yes"},
    {"user-agent",
     "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.4 Mobile/15E148 Safari/604.1"},
    {"buffer-size", "10M"},
};

const QString kConnectionError = QStringLiteral("Error de conexión");

bool isEnterOrSelect(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool s_castStopRequested = false;

} // namespace

PlayerScreenState::PlayerScreenState(QObject *parent) : QObject(parent) {}

PlayerScreenState::~PlayerScreenState()
{
    if (_started && !_tornDown)
        teardown();
    // A player whose first load never got to run is still ours to free.
    if (_player && !_player->isReleased())
        _player->release();
}

// --- Properties -------------------------------------------------------------

QString PlayerScreenState::channelName() const
{
    if (_currentIndex < 0 || _currentIndex >= _channels.size())
        return {};
    return _channels[_currentIndex].name;
}

QString PlayerScreenState::channelLogo() const
{
    if (_currentIndex < 0 || _currentIndex >= _channels.size())
        return {};
    return _channels[_currentIndex].streamIcon.value_or(QString());
}

QObject *PlayerScreenState::player() const { return _videoSurface ? _player : nullptr; }

QMap<QString, QString> PlayerScreenState::streamHttpHeaders()
{
    return {{QStringLiteral("User-Agent"), QStringLiteral("IPTVSmartersPro")}};
}

bool PlayerScreenState::castStopRequested() { return s_castStopRequested; }
void PlayerScreenState::setCastStopRequested(bool requested) { s_castStopRequested = requested; }

QString PlayerScreenState::castAddress(const QString &address)
{
    if (!address.toLower().endsWith(QStringLiteral(".ts")))
        return address;
    static const QRegularExpression suffix(QStringLiteral("\\.ts$"), QRegularExpression::CaseInsensitiveOption);
    QString out = address;
    const QRegularExpressionMatch m = suffix.match(out);
    if (m.hasMatch())
        out.replace(m.capturedStart(), m.capturedLength(), QStringLiteral(".m3u8"));
    return out;
}

// --- Helpers ----------------------------------------------------------------

Scheduler &PlayerScreenState::scheduler() const { return AppProviders::current()->scheduler(); }

Scheduler::TimerId PlayerScreenState::_after(int ms, std::function<void()> fn)
{
    auto id = std::make_shared<Scheduler::TimerId>(0);
    *id = scheduler().singleShot(ms, this, [this, id, fn = std::move(fn)] {
        _timers.erase(*id);
        fn();
    });
    _timers.insert(*id);
    return *id;
}

void PlayerScreenState::_cancelTimer(Scheduler::TimerId &id)
{
    if (id == 0)
        return;
    if (AppProviders::current())
        scheduler().cancel(id);
    _timers.erase(id);
    id = 0;
}

void PlayerScreenState::_afterNextFrame(std::function<void()> fn)
{
    _after(0, [this, fn = std::move(fn)] {
        if (_mounted)
            fn();
    });
}

namespace {
QString buildUrl(const QString &streamId)
{
    AppProviders *scope = AppProviders::current();
    if (!scope)
        return {};
    try {
        return scope->liveUrlBuilder().buildLiveUrl(streamId);
    } catch (const std::exception &) {
        // No stored session to build from: there is no address.
        return {};
    }
}
} // namespace

QString PlayerScreenState::_currentUrl() const
{
    if (_currentIndex < 0 || _currentIndex >= _channels.size())
        return {};
    return buildUrl(_channels[_currentIndex].streamId);
}

bool PlayerScreenState::_playerPlaying() const { return _player && _player->isPlaying(); }

bool PlayerScreenState::_withinFastStartWindow() const
{
    if (!_lastOpenTime)
        return false;
    const qint64 elapsedS = (scheduler().nowMs() - *_lastOpenTime) / 1000;
    return elapsedS < kFastStartWindowS;
}

PlayerScreenState::Snapshot PlayerScreenState::snapshot() const
{
    Snapshot s;
    s.hasError = _hasError;
    s.errorMessage = _errorMessage;
    s.isPlayerInitialized = _isPlayerInitialized;
    s.isCasting = _isCasting;
    s.showControls = _showControls;
    s.showMiniGuide = _showMiniGuide;
    s.isFullScreen = _isFullScreen;
    s.hasOpened = hasOpened();
    s.currentIndex = _currentIndex;
    s.channelName = channelName();
    s.channelLogo = channelLogo();
    return s;
}

void PlayerScreenState::refresh()
{
    const Snapshot before = _shown;
    _shown = snapshot();
    const Snapshot &now = _shown;
    if (now.hasError != before.hasError)
        emit hasErrorChanged();
    if (now.errorMessage != before.errorMessage)
        emit errorMessageChanged();
    if (now.isPlayerInitialized != before.isPlayerInitialized)
        emit isPlayerInitializedChanged();
    if (now.isCasting != before.isCasting)
        emit isCastingChanged();
    if (now.showControls != before.showControls)
        emit showControlsChanged();
    if (now.showMiniGuide != before.showMiniGuide)
        emit showMiniGuideChanged();
    if (now.isFullScreen != before.isFullScreen)
        emit isFullScreenChanged();
    if (now.hasOpened != before.hasOpened)
        emit hasOpenedChanged();
    if (now.currentIndex != before.currentIndex)
        emit currentIndexChanged();
    if (now.channelName != before.channelName)
        emit channelNameChanged();
    if (now.channelLogo != before.channelLogo)
        emit channelLogoChanged();
    emit refreshed();
}

void PlayerScreenState::rebuildChannelModel()
{
    _channelModel.clear();
    QSet<QString> used;
    for (int i = 0; i < _channels.size(); ++i) {
        const LiveStream &c = _channels[i];
        // The entry's identity follows its address; a repeated address (or
        // none, without a stored session) gets a position suffix so every
        // identity stays unique. The password never appears in it.
        const QString base = QStringLiteral("item_") + maskSecrets(buildUrl(c.streamId));
        QString key = base;
        for (int n = 1; used.contains(key); ++n)
            key = base + QLatin1Char('#') + QString::number(n);
        used.insert(key);
        _channelModel.append(QVariantMap{
            {QStringLiteral("name"), c.name},
            {QStringLiteral("streamIcon"), c.streamIcon.value_or(QString())},
            {QStringLiteral("streamId"), c.streamId},
            {QStringLiteral("itemKey"), key},
        });
    }
}

void PlayerScreenState::_setChannelPosition(const PlaybackArgs &args, bool logEmpty)
{
    _channels = args.channels;
    if (_channels.isEmpty()) {
        if (logEmpty)
            log(QStringLiteral("⚠️ PlayerScreen: La lista de canales secundaria está vacía."));
        _channels = LiveStreamList{args.channel};
    }
    _currentIndex = std::clamp(args.currentIndex(), 0, int(_channels.size()) - 1);
    rebuildChannelModel();
    emit channelsChanged();
}

// --- Screen life ------------------------------------------------------------

void PlayerScreenState::start(const QVariant &args)
{
    if (_started || !AppProviders::current())
        return;
    AppProviders &scope = *AppProviders::current();
    _started = true;
    _mounted = true;
    _args = args.value<PlaybackArgs>();

    // Focus handles belong to the view; the lifecycle comes first.
    _lifecycleSubscription = connect(&scope.lifecycle(), &AppLifecycle::stateChanged, this,
                                     [this](AppLifecycle::State s) { _onLifecycle(s); });
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        _keyHandlerInstalled = true;
    }
    scope.wakeLock().enable();
    _checkDeviceType();
    _setChannelPosition(_args, true);
    _initPlayer(_currentUrl());
    _startHideTimer();
    emit focusRequested(QStringLiteral("video"));
    _afterNextFrame([this] {
        if (_showControls)
            emit focusRequested(QStringLiteral("ui"));
    });
    _initPip();
    _installCastListeners();
    emit mountedChanged();
    refresh();
}

void PlayerScreenState::teardown()
{
    if (_tornDown)
        return;
    _tornDown = true;
    if (!_started)
        return;
    _mounted = false;
    AppProviders *scope = AppProviders::current();

    _cancelPlayerSubscriptions();
    disconnect(_castSessionSubscription);
    disconnect(_castMediaStatusSubscription);
    disconnect(_lifecycleSubscription);
    if (_keyHandlerInstalled) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
        _keyHandlerInstalled = false;
    }
    // Screen orientations do not exist on the desktop.
    _isCasting = false;
    // Picture-in-picture has nothing to release here.
    _cancelTimer(_hideTimer);
    _cancelTimer(_miniGuideTimer);
    // Nothing of this screen may run after it is gone: the retry, reconnect,
    // switch and look-again timers go too, and so does a first load that has
    // not started yet.
    if (scope) {
        for (Scheduler::TimerId id : _timers)
            scope->scheduler().cancel(id);
    }
    _timers.clear();
    _lateLookTimer = 0;
    _pendingLoads.clear();
    if (scope)
        scope->wakeLock().disable();
    log(QStringLiteral("💀 PLAYER DISPOSED"));
    // A first load in the middle of its steps releases the player itself at
    // its next step; any other player (initialised, failed to configure, or
    // never configured) is released now, without waiting.
    if (_player && !_firstLoadExecuting && !_player->isReleased())
        _player->release();
    emit mountedChanged();
}

void PlayerScreenState::setViewSize(qreal width, qreal height)
{
    const bool tv = orvo::isTV(QSizeF(width, height));
    const bool compact = height < 350;
    if (tv == _isTV && compact == _isCompact)
        return;
    _isTV = tv;
    _isCompact = compact;
    emit layoutChanged();
}

void PlayerScreenState::leave()
{
    if (!_mounted || _leaving || !AppProviders::current())
        return;
    // One pop per screen, however often "Volver" is pressed.
    _leaving = true;
    AppProviders::current()->navigator().pop(closingResult());
}

QVariantMap PlayerScreenState::closingResult() const
{
    if (_currentIndex < 0 || _currentIndex >= _channels.size())
        return {};
    return {{QStringLiteral("streamId"), _channels[_currentIndex].streamId},
            {QStringLiteral("index"), _currentIndex}};
}

void PlayerScreenState::retryAfterError()
{
    if (!_mounted || !_hasError || _isCasting)
        return;
    const QString address = _currentUrl();
    if (address.isEmpty())
        return;
    // Everything the failed attempts left behind goes: the next failures
    // count from zero, as on a first open (which has no fast-start window).
    _hasError = false;
    _errorMessage.clear();
    _retryCount = 0;
    _isRetrying = false;
    _audioDisabled = false;
    _lastOpenTime.reset();
    _cancelTimer(_lateLookTimer);
    _lateLookError = _lateLookEnd = false;
    _showControls = true;
    _showMiniGuide = false;
    refresh();
    log(QStringLiteral("🔄 Reintentar: abriendo de nuevo el canal"));
    if (_isPlayerInitialized && _player)
        _handToPlayer(address);
    else
        _initPlayer(address);
    refresh();
    _startHideTimer();
    emit focusRequested(QStringLiteral("video"));
    _afterNextFrame([this] {
        if (_showControls)
            emit focusRequested(QStringLiteral("ui"));
    });
}

void PlayerScreenState::replaceArgs(const QVariant &args)
{
    if (!_mounted || !args.canConvert<PlaybackArgs>())
        return;
    const PlaybackArgs previous = _args;
    _args = args.value<PlaybackArgs>();
    if (buildUrl(previous.channel.streamId) == buildUrl(_args.channel.streamId))
        return;
    _setChannelPosition(_args, false);
    refresh();
    const QString url = _currentUrl();
    if (!url.isEmpty())
        _safeLoadChannel(url);
}

// --- Opening ----------------------------------------------------------------

void PlayerScreenState::_initPlayer(const QString &address, Done done)
{
    if (_isPlayerInitialized) {
        // Soft zap: the same player opens the new address.
        if (!address.isEmpty()) {
            log(QStringLiteral("Soft Zapping: Abriendo nueva URL sin dispose"));
            _handToPlayer(address);
        }
        if (_mounted)
            refresh();
        if (done)
            done();
        return;
    }
    if (_firstLoadRunning) {
        // Never a second player: this load opens once the first one is done.
        _pendingLoads.push_back({address, std::move(done)});
        return;
    }
    if (_player) {
        // The first load could not configure the player; it stays as it is.
        if (done)
            done();
        return;
    }

    AppProviders *scope = AppProviders::current();
    if (!scope)
        return;
    _player = scope->createMediaPlayer();
    if (!_player)
        return;
    _player->setParent(this);
    _firstLoadRunning = true;
    // The set-up goes on at the next turn of the event loop, so the start
    // sequence completes (and the view shows its progress indicator) first.
    _after(0, [this, address, done = std::move(done)]() mutable { _runFirstLoad(address, std::move(done)); });
}

void PlayerScreenState::_handToPlayer(const QString &address)
{
    _lastPlayingUrl = address;
    log(QStringLiteral("🍏 URL FINAL ENVIADA AL PLAYER: ") + clipForLog(address));
    _player->open(address, streamHttpHeaders(), true);
}

void PlayerScreenState::_abandonFirstLoad()
{
    _firstLoadExecuting = false;
    _firstLoadRunning = false;
    _pendingLoads.clear();
    if (_player && !_player->isReleased())
        _player->release();
}

void PlayerScreenState::_runFirstLoad(const QString &address, Done done)
{
    _firstLoadExecuting = true;
    // Every step can let the event loop run (a wait); a screen left meanwhile
    // ends the load at the next step with its player released and silent.
    if (!_mounted)
        return _abandonFirstLoad();
    _configurePlayerProperties();
    if (!_mounted)
        return _abandonFirstLoad();
    const bool buffered = _configureEngineBuffer(_player);
    if (!_mounted)
        return _abandonFirstLoad();
    if (!buffered) {
        // The player cannot take properties: no surface, no listeners,
        // nothing opened; the screen keeps its progress indicator.
        _firstLoadExecuting = false;
        _firstLoadRunning = false;
        std::deque<PendingLoad> waiting;
        waiting.swap(_pendingLoads);
        if (done)
            done();
        for (PendingLoad &p : waiting) {
            if (p.done && _mounted)
                p.done();
        }
        return;
    }

    _videoSurface = true;
    emit playerChanged();
    _subscribeToPlayer(_player);
    if (!address.isEmpty()) {
        _handToPlayer(address);
        if (!_mounted)
            return _abandonFirstLoad();
    }
    _isPlayerInitialized = true;
    _firstLoadExecuting = false;
    _firstLoadRunning = false;
    refresh();
    if (done)
        done();

    // Loads asked for meanwhile, in the order they were asked for.
    while (_mounted && !_pendingLoads.empty()) {
        PendingLoad next = std::move(_pendingLoads.front());
        _pendingLoads.pop_front();
        _initPlayer(next.address, std::move(next.done));
    }
}

bool PlayerScreenState::_configurePlayerProperties()
{
    for (const NativeProperty &p : kPlayerSetup) {
        const QString name = QLatin1String(p.name);
        const QString value = QLatin1String(p.value);
        const bool ok = _player->setNativeProperty(name, value);
        if (!_mounted)
            return false;
        if (!ok) {
            log(QStringLiteral("Error configurando propiedades mpv: ")
                + QStringLiteral("no se pudo asignar %1 = %2").arg(name, value));
            return false;
        }
    }
    return true;
}

bool PlayerScreenState::_configureEngineBuffer(MediaPlayer *player)
{
    for (const NativeProperty &p : kEngineBuffer) {
        if (!player->setNativeProperty(QLatin1String(p.name), QString::fromUtf8(p.value)))
            return false;
        if (!_mounted)
            return false;
    }
    return true;
}

void PlayerScreenState::_openStream(const QString &address, bool forceReopen)
{
    if (address.isEmpty() || _isCasting)
        return;
    if (!forceReopen && address == _lastPlayingUrl) {
        if (_isOpening)
            return;
        if (_player && !_player->playlist().isEmpty() && _player->isPlaying())
            return;
    }
    _lastPlayingUrl = address;
    _isOpening = true;
    _safeLoadChannel(address);
}

void PlayerScreenState::_safeLoadChannel(const QString &address)
{
    if (address.isEmpty())
        return;
    _isSwitchingChannel = true;
    _retryCount = 0;
    _lastOpenTime = scheduler().nowMs();
    _after(kSwitchPauseMs, [this, address] {
        if (!_mounted)
            return;
        _initPlayer(address, [this] {
            _after(kSwitchSettleMs, [this] {
                if (_mounted)
                    _isSwitchingChannel = false;
            });
        });
    });
}

void PlayerScreenState::playStream(const QString &address)
{
    if (address.isEmpty())
        return;
    _audioDisabled = false;
    _openStream(address);
    if (_mounted)
        refresh();
}

void PlayerScreenState::_reopen(const QString &address)
{
    if (_player)
        _player->open(address, streamHttpHeaders(), true);
}

// --- Supervision ------------------------------------------------------------

void PlayerScreenState::_subscribeToPlayer(MediaPlayer *player)
{
    _errorSubscription = connect(player, &MediaPlayer::error, this, [this](const QString &m) { _onPlaybackError(m); });
    _playingSubscription = connect(player, &MediaPlayer::playingChanged, this, [this](bool v) { _onPlaying(v); });
    _completedSubscription = connect(player, &MediaPlayer::completedChanged, this, [this](bool v) { _onCompleted(v); });
    _tracksSubscription = connect(player, &MediaPlayer::tracksChanged, this, [this](const QVariantList &t) { _onTracks(t); });
    _bufferingSubscription = connect(player, &MediaPlayer::bufferingChanged, this, [this](bool v) { _onBuffering(v); });
}

void PlayerScreenState::_cancelPlayerSubscriptions()
{
    disconnect(_errorSubscription);
    disconnect(_playingSubscription);
    disconnect(_completedSubscription);
    disconnect(_tracksSubscription);
    disconnect(_bufferingSubscription);
}

void PlayerScreenState::_onPlaying(bool playing)
{
    if (!_mounted || _isCasting || !playing)
        return;
    _isOpening = false;
    _retryCount = 0;
    _isRetrying = false;
    // Whatever a fast-start window dropped is stale now that video runs.
    _cancelTimer(_lateLookTimer);
    _lateLookError = _lateLookEnd = false;
    AppProviders::current()->wakeLock().enable();
}

void PlayerScreenState::_onBuffering(bool buffering)
{
    log(QStringLiteral("⏳ BUFFERING: ") + boolText(buffering));
    if (AppProviders *scope = AppProviders::current()) {
        if (buffering)
            scope->castSender().stopDiscovery();
        else
            scope->castSender().startDiscovery();
    }
    if (_buffering != buffering) {
        _buffering = buffering;
        emit bufferingChanged();
    }
}

void PlayerScreenState::_onTracks(const QVariantList &)
{
    if (_audioDisabled && _player)
        _player->selectAudioTrack(QStringLiteral("no"));
}

void PlayerScreenState::_onCompleted(bool completed)
{
    if (!_mounted || _isCasting || _lastPlayingUrl.isEmpty())
        return;
    if (_isSwitchingChannel) {
        // The new channel may be dead on arrival: look again once the switch
        // and its window are over.
        if (completed && !_playerPlaying())
            _lookAgainWhenWindowCloses(false);
        return;
    }
    if (_withinFastStartWindow()) {
        log(QStringLiteral("⏭️ Ignorando evento completed de inicio rápido (ajuste de resolución/buffering)."));
        // An end that nothing plays through is looked at again when the
        // window closes, or a dead stream would stay black for good.
        if (completed && !_playerPlaying())
            _lookAgainWhenWindowCloses(false);
        return;
    }
    if (_playerPlaying()) {
        log(QStringLiteral("⏭️ Ignorando completed: reproducción aún activa (falso positivo)."));
        return;
    }
    _reconnectAfterCut();
}

void PlayerScreenState::_reconnectAfterCut()
{
    log(QStringLiteral("⚠️ Stream cortado. Esperando para reconectar sin destruir el player..."));
    ++_reconnectsPending;
    _after(kReconnectDelayMs, [this] {
        --_reconnectsPending;
        if (!_mounted || _isSwitchingChannel || _isCasting || _playerPlaying())
            return;
        log(QStringLiteral("🔄 Reconectando el mismo canal sin destruir el player..."));
        // The window starts before the open, so the open's own events (the
        // completed flag going false) already fall inside it.
        _lastOpenTime = scheduler().nowMs();
        _reopen(_lastPlayingUrl);
        if (_audioDisabled) {
            _after(kVideoOnlyDelayMs, [this] {
                if (!_mounted || !_player)
                    return;
                _player->selectAudioTrack(QStringLiteral("no"));
                log(QStringLiteral("🔇 Audio desactivado por inestabilidad (solo video)."));
            });
        }
    });
}

void PlayerScreenState::_onPlaybackError(const QString &message)
{
    if (_isCasting)
        return;
    if (_isSwitchingChannel) {
        // Ignored without a word, but a channel that fails at once must not
        // stay black: look again once the switch and its window are over.
        if (_mounted && !_playerPlaying() && !message.toLower().contains(QStringLiteral("audio")))
            _lookAgainWhenWindowCloses(true);
        return;
    }
    log(QStringLiteral("❌ ERROR EN STREAM: ") + clipForLog(message));
    if (message.toLower().contains(QStringLiteral("audio"))) {
        _audioDisabled = true;
        log(QStringLiteral("⚠️ Error de audio detectado. Activando modo \"Solo Video\" en próxima reconexión."));
        return;
    }
    if (_withinFastStartWindow()) {
        log(QStringLiteral("⏭️ Ignorando error de inicio rápido para evitar bucle."));
        if (!_playerPlaying())
            _lookAgainWhenWindowCloses(true);
        return;
    }
    if (!_mounted || _isRetrying)
        return;
    _countedRetry();
}

void PlayerScreenState::_countedRetry()
{
    if (_retryCount >= kMaxRetries) {
        _hasError = true;
        _errorMessage = kConnectionError;
        refresh();
        return;
    }
    ++_retryCount;
    _isRetrying = true;
    log(QStringLiteral("⚠️ Error de red. Esperando 2s antes de reintentar (%1/%2)...").arg(_retryCount).arg(kMaxRetries));
    _after(kRetryDelayMs, [this] { _retry(); });
}

void PlayerScreenState::_retry()
{
    if (!_mounted)
        return;
    _isRetrying = false;
    if (_isSwitchingChannel || _playerPlaying())
        return;
    const QString address = _lastPlayingUrl.isEmpty() ? _currentUrl() : _lastPlayingUrl;
    if (address.isEmpty() || _isCasting)
        return;
    log(QStringLiteral("🔄 Reconectando stream sin destruir el player..."));
    _lastOpenTime = scheduler().nowMs();
    log(QStringLiteral("🍏 URL FINAL ENVIADA AL PLAYER: ") + clipForLog(address));
    _reopen(address);
    if (_audioDisabled) {
        _after(kVideoOnlyDelayMs, [this] {
            if (_mounted && _player)
                _player->selectAudioTrack(QStringLiteral("no"));
        });
    }
    if (_mounted)
        refresh();
}

void PlayerScreenState::_lookAgainWhenWindowCloses(bool error)
{
    if (!_lastOpenTime)
        return;
    const qint64 window = *_lastOpenTime;
    if (_lateLookTimer != 0 && _lateLookWindow != window) {
        // A newer open started a new window; the old look is moot.
        _cancelTimer(_lateLookTimer);
        _lateLookError = _lateLookEnd = false;
    }
    if (error)
        _lateLookError = true;
    else
        _lateLookEnd = true;
    if (_lateLookTimer != 0)
        return; // one look per window
    _lateLookWindow = window;
    const qint64 closesIn = window + qint64(kFastStartWindowS) * 1000 - scheduler().nowMs();
    _lateLookTimer = _after(int(std::max<qint64>(0, closesIn)), [this, window] {
        _lateLookTimer = 0;
        _lateLook(window);
    });
}

void PlayerScreenState::_lateLook(qint64 window)
{
    const bool error = _lateLookError;
    const bool end = _lateLookEnd;
    _lateLookError = _lateLookEnd = false;
    if (!_mounted || _hasError || !_lastOpenTime || *_lastOpenTime != window)
        return;
    if (_playerPlaying() || _isSwitchingChannel || _isCasting || _isRetrying || _reconnectsPending > 0)
        return;
    // Handled as if it had come just now, outside the window: an error is a
    // counted retry (at most one per window), an end a reconnect.
    if (error)
        _countedRetry();
    else if (end && !_lastPlayingUrl.isEmpty())
        _reconnectAfterCut();
}

// --- Switching --------------------------------------------------------------

void PlayerScreenState::_zapNext()
{
    if (_currentIndex + 1 >= _channels.size())
        return;
    _zapTo(_currentIndex + 1);
}

void PlayerScreenState::_zapPrevious()
{
    if (_currentIndex <= 0)
        return;
    _zapTo(_currentIndex - 1);
}

void PlayerScreenState::_zapTo(int index)
{
    _retryCount = 0;
    _currentIndex = index;
    refresh();
    const QString url = _currentUrl();
    if (url.isEmpty())
        return;
    if (_isCasting) {
        _lastPlayingUrl = url;
        _loadCastMedia(url);
        _showCastConfirmation(channelName());
    } else {
        playStream(url);
    }
    _showControls = true;
    refresh();
    _startHideTimer();
    _afterNextFrame([this] { emit focusRequested(QStringLiteral("ui")); });
}

void PlayerScreenState::_showCastConfirmation(const QString &name)
{
    if (!_mounted)
        return;
    AppProviders::current()->navigator().showMessage(QStringLiteral("Reproduciendo ") + name + QStringLiteral(" en TV"),
                                                     kCastMessageMs);
}

void PlayerScreenState::_onCanalSeleccionado(int index)
{
    if (index < 0 || index >= _channels.size())
        return;
    const QString name = _channels[index].name;
    const QString url = buildUrl(_channels[index].streamId);
    if (url.isEmpty())
        return;
    if (url == _lastPlayingUrl) {
        log(QStringLiteral("El canal ") + clipForLog(name) + QStringLiteral(" ya se está reproduciendo. Ignorando."));
        return;
    }
    _currentIndex = index;
    _lastPlayingUrl = url;
    _showMiniGuide = false;
    refresh();

    auto settle = [this] {
        if (!_mounted)
            return;
        _startHideTimer();
        _iniciarTemporizadorMiniGuia(kMiniGuideShortS);
        _afterNextFrame([this] {
            if (_showControls && !_showMiniGuide)
                emit focusRequested(QStringLiteral("overlay"));
        });
    };

    if (_isCasting) {
        log(QStringLiteral("Modo Cast: Enviando canal a TV: ") + clipForLog(name));
        _loadCastMedia(url, name);
        _showCastConfirmation(name);
        settle();
        return;
    }
    log(QStringLiteral("Modo Local: Cambiando canal a: ") + clipForLog(name));
    _isSwitchingChannel = true;
    _retryCount = 0;
    _lastOpenTime = scheduler().nowMs();
    _after(kSwitchPauseMs, [this, url, settle] {
        if (!_mounted)
            return;
        _initPlayer(url, [this, settle] {
            _after(kSwitchSettleMs, [this] {
                if (_mounted)
                    _isSwitchingChannel = false;
            });
            settle();
        });
    });
}

void PlayerScreenState::onCarouselInteraction(bool settled)
{
    if (!_mounted)
        return;
    _startHideTimer();
    if (_showMiniGuide)
        _iniciarTemporizadorMiniGuia(settled ? kMiniGuideLongS : kMiniGuideShortS);
}

// --- Overlays and timers ----------------------------------------------------

void PlayerScreenState::_startHideTimer()
{
    _cancelTimer(_hideTimer);
    _hideTimer = _after(kHideControlsMs, [this] {
        _hideTimer = 0;
        if (!_mounted)
            return;
        _showControls = false;
        _showMiniGuide = false;
        refresh();
    });
}

void PlayerScreenState::_iniciarTemporizadorMiniGuia(int seconds)
{
    _cancelTimer(_miniGuideTimer);
    if (_isCasting)
        return;
    if (!_showMiniGuide) {
        _showMiniGuide = true;
        refresh();
    }
    _miniGuideTimer = _after(seconds * 1000, [this] {
        _miniGuideTimer = 0;
        if (!_mounted)
            return;
        _showMiniGuide = false;
        refresh();
    });
}

void PlayerScreenState::_abrirMiniGuiaYCentrar()
{
    if (_isCasting)
        return;
    _showMiniGuide = true;
    refresh();
}

void PlayerScreenState::_wakeControls()
{
    if (!_showControls && _mounted) {
        _showControls = true;
        refresh();
    }
    _startHideTimer();
}

void PlayerScreenState::_onScreenTap()
{
    _showControls = !_showControls;
    _showMiniGuide = false;
    refresh();
    if (_showControls) {
        _startHideTimer();
        _afterNextFrame([this] { emit focusRequested(QStringLiteral("overlay")); });
    } else {
        _cancelTimer(_hideTimer);
        _cancelTimer(_miniGuideTimer);
    }
}

void PlayerScreenState::onBadgeTap()
{
    if (!_mounted || _isCasting)
        return;
    _showMiniGuide = !_showMiniGuide;
    refresh();
    if (_showMiniGuide) {
        _abrirMiniGuiaYCentrar();
        _startHideTimer();
    }
}

// --- Window and lifecycle ---------------------------------------------------

void PlayerScreenState::onFullScreenButton()
{
    if (!_mounted)
        return;
    log(QStringLiteral("🔥 CLIC REGISTRADO A LA FUERZA"));
    _toggleFullScreen();
}

void PlayerScreenState::_toggleFullScreen()
{
    log(QStringLiteral("📺 Botón presionado. Consultando estado..."));
    try {
        WindowManager &windows = AppProviders::current()->windowManager();
        const bool current = windows.isFullScreen();
        log(QStringLiteral("Estado actual: isFullScreen = ") + boolText(current));
        if (current) {
            log(QStringLiteral("⬇️ Achicando pantalla"));
            windows.setFullScreen(false);
            windows.restoreFromMaximized();
            windows.setSize(QSize(1280, 720));
            windows.center();
        } else {
            log(QStringLiteral("⬆️ Expandiendo pantalla"));
            windows.setFullScreen(true);
        }
        _isFullScreen = !current;
        if (_mounted)
            refresh();
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ Error en el gestor de ventanas: ") + QString::fromUtf8(e.what()));
    }
}

void PlayerScreenState::_onLifecycle(AppLifecycle::State state)
{
    _appLifecycleState = state;
    // The video view pauses a playing player when the application goes to
    // the background and never resumes it itself: the return below reopens
    // the stream at the live edge.
    if ((state == AppLifecycle::State::Paused || state == AppLifecycle::State::Detached) && _playerPlaying())
        _player->pause();
    if (state != AppLifecycle::State::Resumed || !_mounted)
        return;
    const std::optional<CastSession> session = AppProviders::current()->castSender().currentSession();
    if (_isCasting || (session && session->state == CastConnectionState::Connected)) {
        log(QStringLiteral("App reanudada: Cast activo. Ignorando."));
        return;
    }
    if (!_playerPlaying() && !_lastPlayingUrl.isEmpty()) {
        log(QStringLiteral("App reanudada desde Background: Reconectando reproductor LOCAL"));
        _reopen(_lastPlayingUrl);
    } else if (_playerPlaying()) {
        log(QStringLiteral("App reanudada desde PiP: El video ya está corriendo, no hacer nada."));
    }
}

// --- Keys, gestures and back ------------------------------------------------

bool PlayerScreenState::eventFilter(QObject *watched, QEvent *event)
{
    // A key press reaches the window first and is then passed on to its
    // items; looking at it on the window sees each press once, before any
    // element's handler.
    if (event->type() == QEvent::KeyPress && qobject_cast<QWindow *>(watched)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (handleHardwareKeyEvent(key->key(), key->isAutoRepeat()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

bool PlayerScreenState::handleHardwareKeyEvent(int key, bool isAutoRepeat)
{
    if (!_mounted || isAutoRepeat)
        return false;
    if (key == Qt::Key_Escape && _isFullScreen) {
        _toggleFullScreen();
        return true;
    }
    if (_showControls) {
        _startHideTimer();
        if (_showMiniGuide)
            _iniciarTemporizadorMiniGuia(kMiniGuideShortS);
    }
    return false;
}

bool PlayerScreenState::handleVideoKey(int key, bool isAutoRepeat)
{
    if (!_mounted || isAutoRepeat || _hasError)
        return false;
    if (key == Qt::Key_Down || isEnterOrSelect(key)) {
        if (_showMiniGuide)
            return false;
        _showMiniGuide = true;
        refresh();
        _iniciarTemporizadorMiniGuia(kMiniGuideLongS);
        return true;
    }
    return false;
}

bool PlayerScreenState::handleRootKey(int key, bool isAutoRepeat)
{
    if (!_mounted || isAutoRepeat || _hasError)
        return false;
    if (_showControls)
        _startHideTimer();
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (!_showMiniGuide) {
            if (key == Qt::Key_Right)
                _zapNext();
            else
                _zapPrevious();
            return true;
        }
        _iniciarTemporizadorMiniGuia(kMiniGuideLongS);
        return false;
    case Qt::Key_Down:
        if (_showMiniGuide)
            return false;
        _iniciarTemporizadorMiniGuia(kMiniGuideLongS);
        emit focusRequested(QStringLiteral("down"));
        return true;
    case Qt::Key_Up:
        _cancelTimer(_miniGuideTimer);
        _showMiniGuide = false;
        refresh();
        return true;
    default:
        break;
    }
    if (isEnterOrSelect(key)) {
        if (_showControls)
            return false;
        _onScreenTap();
        return true;
    }
    return false;
}

void PlayerScreenState::onTapLayerSwipe(qreal velocityY)
{
    if (!_mounted)
        return;
    if (velocityY < -kTapLayerSwipeSpeed) {
        if (_isCasting)
            return;
        _showControls = true;
        _showMiniGuide = true;
        refresh();
        _startHideTimer();
        _iniciarTemporizadorMiniGuia(kMiniGuideLongS);
        _afterNextFrame([this] { emit focusRequested(QStringLiteral("overlay")); });
    } else if (velocityY > kTapLayerSwipeSpeed) {
        _cancelTimer(_hideTimer);
        _cancelTimer(_miniGuideTimer);
        _showControls = false;
        _showMiniGuide = false;
        refresh();
    }
}

void PlayerScreenState::onScreenSwipe(qreal velocityY, bool reported)
{
    if (!_mounted || !reported)
        return;
    if (velocityY < -kScreenSwipeSpeed) {
        if (_isCasting)
            return;
        _showControls = true;
        _showMiniGuide = true;
        refresh();
        _startHideTimer();
        _iniciarTemporizadorMiniGuia(kMiniGuideLongS);
        _afterNextFrame([this] { emit focusRequested(QStringLiteral("ui")); });
    } else if (velocityY > kScreenSwipeSpeed) {
        _cancelTimer(_miniGuideTimer);
        _showMiniGuide = false;
        refresh();
    }
}

void PlayerScreenState::handleBack()
{
    if (!_mounted)
        return;
    if (_hasError) {
        // The error view has no handling of its own: back closes it.
        leave();
        return;
    }
    if (_showControls || _showMiniGuide) {
        _showControls = false;
        _showMiniGuide = false;
        refresh();
        _cancelTimer(_miniGuideTimer);
        log(QStringLiteral("TV: Ocultando UI (Salida bloqueada)"));
        return;
    }
    log(QStringLiteral("TV: Saliendo del reproductor manualmente"));
    if (_mounted)
        leave();
}

// --- Cast -------------------------------------------------------------------

void PlayerScreenState::_installCastListeners()
{
    CastSender &cast = AppProviders::current()->castSender();
    // Each stream gives its current value to a new listener first.
    _castMediaStatusSubscription = connect(&cast, &CastSender::mediaStatusChanged, this,
                                           [this](const std::optional<CastMediaStatus> &s) { _onCastMediaStatus(s); });
    _onCastMediaStatus(cast.mediaStatus());
    _castSessionSubscription = connect(&cast, &CastSender::sessionChanged, this,
                                       [this](const std::optional<CastSession> &s) { _onCastSession(s); });
    _onCastSession(cast.currentSession());
}

void PlayerScreenState::_onCastMediaStatus(const std::optional<CastMediaStatus> &status)
{
    if (status && status->playerState == CastPlayerState::Idle)
        log(QStringLiteral("CAST CAÍDO -> Razón: ") + clipForLog(status->idleReason));
}

void PlayerScreenState::_setCasting(bool casting)
{
    _isCasting = casting;
    refresh();
    _updatePipForCasting();
}

void PlayerScreenState::_onCastSession(const std::optional<CastSession> &session)
{
    if (!_mounted)
        return;
    const bool connected = session && session->state == CastConnectionState::Connected;
    if (connected && s_castStopRequested) {
        s_castStopRequested = false;
        return;
    }
    if (!connected)
        s_castStopRequested = false;

    if (connected) {
        _isCasting = true;
        refresh();
        if (_player)
            _player->stop();
        if (!_lastPlayingUrl.isEmpty()) {
            log(QStringLiteral("CAST: Canal conectado. Enviando a la TV forzosamente..."));
            _iniciarCast(_lastPlayingUrl);
        }
        return;
    }

    _setCasting(false);
    if (_appLifecycleState == AppLifecycle::State::Resumed && !_lastPlayingUrl.isEmpty()) {
        log(QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil..."));
        if (!_player)
            return;
        _player->setVolume(100);
        const QStringList playlist = _player->playlist();
        const QString loaded = playlist.isEmpty() ? QString() : playlist.first();
        if (loaded == _lastPlayingUrl) {
            if (!_player->isPlaying())
                _player->play();
        } else {
            _openStream(_lastPlayingUrl, true);
        }
    } else {
        log(QStringLiteral("CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local."));
    }
}

void PlayerScreenState::_iniciarCast(const QString &address)
{
    if (!_mounted)
        return;
    const QString source = address.isEmpty() ? _currentUrl() : address;
    if (source.isEmpty()) {
        log(QStringLiteral("CAST ERROR: La URL del canal está vacía"));
        return;
    }
    const QString hls = castAddress(source);
    log(QStringLiteral("CAST: Enviando URL HLS limpia: ") + clipForLog(hls));
    if (_player)
        _player->stop();
    CastMediaInfo info;
    info.contentId = hls;
    info.contentUrl = QUrl(hls);
    AppProviders::current()->castSender().loadMedia(info, this, [this](const QString &error) {
        if (error.isEmpty()) {
            if (_mounted)
                _setCasting(true);
            return;
        }
        log(QStringLiteral("CAST ERROR: ") + clipForLog(error));
        if (_mounted)
            _setCasting(false);
    });
}

void PlayerScreenState::_loadCastMedia(const QString &address, const QString &titulo,
                                       std::function<void(const QString &)> onFailure)
{
    if (address.isEmpty())
        return;
    const QString title = titulo.isEmpty() ? channelName() : titulo;
    _loadCastMediaImpl(address, title, [this, onFailure = std::move(onFailure)](const QString &error) {
        if (error.isEmpty())
            return;
        log(QStringLiteral("CAST: Error load: ") + clipForLog(error));
        if (_mounted)
            _setCasting(false);
        if (onFailure)
            onFailure(error);
    });
}

void PlayerScreenState::_loadCastMediaImpl(const QString &address, const QString &title, CastDone done)
{
    if (address.isEmpty()) {
        if (done)
            done({});
        return;
    }
    const QString hls = castAddress(address);
    log(QStringLiteral("CAST: Enviando URL HLS limpia: ") + clipForLog(hls));
    CastMediaInfo info;
    info.contentId = hls;
    info.contentUrl = QUrl(hls);
    info.hasMetadata = true;
    info.title = title;
    info.subtitle = QString();
    info.releaseDate = QStringLiteral("2020-01-01");
    AppProviders::current()->castSender().loadMedia(info, this, std::move(done));
}

} // namespace orvo
