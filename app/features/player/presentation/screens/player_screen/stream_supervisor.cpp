#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

#include "core/platform/log.h"
#include "core/platform/platform_services.h"
#include "features/player/data/mpv_names.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "portal/provider_api.h"

#include <algorithm>

namespace orvo {

namespace {


QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void logHandedToPlayer(const QString &address)
{
    log(QStringLiteral("🍏 URL FINAL ENVIADA AL PLAYER: ") + clipForLog(address));
}

} // namespace

StreamSupervisor::StreamSupervisor(PlayerScreenContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_recovery(context)
{
}

StreamSupervisor::~StreamSupervisor()
{
    // A player whose first load never got to run is still ours to free.
    if (m_player && !m_player->isReleased())
        m_player->release();
}

QMap<QString, QString> StreamSupervisor::streamHttpHeaders()
{
    return {{QStringLiteral("User-Agent"), provider_api::userAgent()}};
}

bool StreamSupervisor::isPlaying() const { return m_player && m_player->isPlaying(); }

// --- Opening ------------------------------------------------------------------

void StreamSupervisor::loadStream(const QString &address, Done done)
{
    if (m_isPlayerInitialized) {
        // Soft zap: the same player opens the new address.
        if (!address.isEmpty()) {
            log(QStringLiteral("Soft Zapping: Abriendo nueva URL sin dispose"));
            handToPlayer(address);
        }
        if (m_context.mounted())
            m_context.refresh();
        if (done)
            done();
        return;
    }
    if (m_firstLoadRunning) {
        // Never a second player: this load opens once the first one is done.
        m_pendingLoads.push_back({address, std::move(done)});
        return;
    }
    if (m_player) {
        // The first load could not configure the player; it stays as it is.
        if (done)
            done();
        return;
    }
    const auto &create = m_context.services().createPlayer;
    m_player = create ? create() : nullptr;
    if (!m_player)
        return;
    m_player->setParent(this);
    m_firstLoadRunning = true;
    emit openStarted();
    // The set-up goes on at the next turn of the event loop, so the start
    // sequence completes (and the view shows its progress indicator) first.
    m_context.after(0, [this, address, done = std::move(done)]() mutable { runFirstLoad(address, std::move(done)); });
}

void StreamSupervisor::abandonFirstLoad()
{
    m_firstLoadExecuting = false;
    m_firstLoadRunning = false;
    m_pendingLoads.clear();
    if (m_player && !m_player->isReleased())
        m_player->release();
}

void StreamSupervisor::runFirstLoad(const QString &address, Done done)
{
    m_firstLoadExecuting = true;
    // Every step can let the event loop run (a wait); a screen left meanwhile
    // ends the load at the next step with its player released and silent.
    if (!m_context.mounted())
        return abandonFirstLoad();
    configurePlayerSetup();
    if (!m_context.mounted())
        return abandonFirstLoad();
    const bool buffered = configureEngineBuffer(m_player);
    if (!m_context.mounted())
        return abandonFirstLoad();
    if (!buffered) {
        // The player cannot take properties: no surface, no listeners,
        // nothing opened; the screen keeps its progress indicator.
        m_firstLoadExecuting = false;
        m_firstLoadRunning = false;
        std::deque<PendingLoad> waiting;
        waiting.swap(m_pendingLoads);
        if (done)
            done();
        for (PendingLoad &p : waiting) {
            if (p.done && m_context.mounted())
                p.done();
        }
        return;
    }

    m_hasVideoSurface = true;
    emit videoSurfaceReady();
    subscribeToPlayer(m_player);
    if (!address.isEmpty()) {
        handToPlayer(address);
        if (!m_context.mounted())
            return abandonFirstLoad();
    }
    m_isPlayerInitialized = true;
    m_firstLoadExecuting = false;
    m_firstLoadRunning = false;
    m_context.refresh();
    if (done)
        done();

    // Loads asked for meanwhile, in the order they were asked for.
    while (m_context.mounted() && !m_pendingLoads.empty()) {
        PendingLoad next = std::move(m_pendingLoads.front());
        m_pendingLoads.pop_front();
        loadStream(next.address, std::move(next.done));
    }
}

bool StreamSupervisor::configurePlayerSetup()
{
    for (const mpv::Setting &p : mpv::kPlayerSetup) {
        const QString name = QLatin1String(p.name);
        const QString value = QLatin1String(p.value);
        const NativePropertyResult result = m_player->setNativeProperty(name, value);
        if (!m_context.mounted())
            return false;
        if (result.failed()) {
            log(QStringLiteral("Error configurando propiedades mpv: ")
                + QStringLiteral("no se pudo asignar %1 = %2").arg(name, value));
            return false;
        }
        noteRejected(name, result);
    }
    return true;
}

bool StreamSupervisor::configureEngineBuffer(MediaPlayer *player)
{
    for (const mpv::Setting &p : mpv::kEngineBuffer) {
        const QString name = QLatin1String(p.name);
        const NativePropertyResult result = player->setNativeProperty(name, QString::fromUtf8(p.value));
        if (result.failed())
            return false;
        noteRejected(name, result);
        if (!m_context.mounted())
            return false;
    }
    return true;
}

void StreamSupervisor::noteRejected(const QString &name, const NativePropertyResult &result)
{
    // libmpv keeps its previous value; say so once per name, since the same
    // name may be set twice.
    if (result.status != NativePropertyResult::Status::Rejected || m_rejectedReported.contains(name))
        return;
    m_rejectedReported.insert(name);
    log(QStringLiteral("⚠️ mpv rechazó la propiedad %1: %2").arg(name, result.error));
}

void StreamSupervisor::handToPlayer(const QString &address)
{
    m_lastPlayingUrl = address;
    logHandedToPlayer(address);
    emit openStarted();
    ++m_openSerial;
    m_player->open(address, m_context.streamHeaders(address), true);
}

void StreamSupervisor::clearFailure()
{
    m_recovery.clearError();
    m_limitRetryMade = false;
    m_retryCount = 0;
    m_isRetrying = false;
    m_audioDisabled = false;
    m_lastOpenTime.reset();
    m_context.cancel(m_lateLookTimer);
    m_lateLookError = m_lateLookEnd = false;
}

void StreamSupervisor::openAgain(const QString &address, bool announce)
{
    if (announce)
        log(QStringLiteral("🔄 Reintentar: abriendo de nuevo el canal"));
    if (m_isPlayerInitialized && m_player)
        handToPlayer(address);
    else
        loadStream(address);
}

void StreamSupervisor::reopen(const QString &address)
{
    if (!m_player)
        return;
    emit openStarted();
    ++m_openSerial;
    m_player->open(address, m_context.streamHeaders(address), true);
}

void StreamSupervisor::reopenAfterWake(qint64 sleptMs)
{
    // A switch opens its own channel; a receiver plays on its own.
    if (!m_context.mounted() || m_context.isCasting() || m_isSwitchingChannel || !m_player || m_lastPlayingUrl.isEmpty())
        return;
    StreamRecovery::logWake(sleptMs);
    // The connection did not survive the sleep, whatever the player thinks.
    m_lastOpenTime = m_context.nowMs();
    reopen(m_lastPlayingUrl);
}

void StreamSupervisor::beginSwitch()
{
    m_isSwitchingChannel = true;
    m_retryCount = 0;
    m_limitRetryMade = false;
    m_lastOpenTime = m_context.nowMs();
    emit openStarted();
}

// --- Supervision ----------------------------------------------------------------

void StreamSupervisor::subscribeToPlayer(MediaPlayer *player)
{
    m_errorSubscription = connect(player, &MediaPlayer::error, this, [this](const PlayerError &e) { onPlaybackError(e); });
    m_playingSubscription = connect(player, &MediaPlayer::playingChanged, this, [this](bool v) { onPlaying(v); });
    m_completedSubscription = connect(player, &MediaPlayer::completedChanged, this, [this](bool v) { onCompleted(v); });
    m_tracksSubscription = connect(player, &MediaPlayer::tracksChanged, this, [this](const QVariantList &t) { onTracks(t); });
    m_bufferingSubscription = connect(player, &MediaPlayer::bufferingChanged, this, [this](bool v) { onBuffering(v); });
}

void StreamSupervisor::cancelPlayerSubscriptions()
{
    disconnect(m_errorSubscription);
    disconnect(m_playingSubscription);
    disconnect(m_completedSubscription);
    disconnect(m_tracksSubscription);
    disconnect(m_bufferingSubscription);
}

void StreamSupervisor::releaseAtTeardown()
{
    m_recovery.stop();
    m_lateLookTimer = 0;
    m_pendingLoads.clear();
    if (m_player && !m_firstLoadExecuting && !m_player->isReleased())
        m_player->release();
}

void StreamSupervisor::onPlaying(bool playing)
{
    if (!m_context.mounted() || m_context.isCasting() || !playing)
        return;
    m_isOpening = false;
    m_retryCount = 0;
    m_isRetrying = false;
    m_limitRetryMade = false;
    emit openSettled();
    // Whatever a fast-start window dropped is stale now that video runs.
    m_context.cancel(m_lateLookTimer);
    m_lateLookError = m_lateLookEnd = false;
    if (WakeLock *wakeLock = m_context.services().wakeLock)
        wakeLock->enable();
}

void StreamSupervisor::onBuffering(bool buffering)
{
    log(QStringLiteral("⏳ BUFFERING: ") + boolText(buffering));
    m_buffering = buffering;
    emit bufferingChanged(buffering);
}

void StreamSupervisor::onTracks(const QVariantList &)
{
    if (m_audioDisabled)
        switchAudioOff();
}

void StreamSupervisor::switchAudioOff()
{
    if (!m_player)
        return;
    m_player->selectAudioTrack(QStringLiteral("no"));
    m_audioSwitchedOff = true;
}

void StreamSupervisor::enableAudio()
{
    m_audioDisabled = false;
    if (m_audioSwitchedOff && m_player)
        m_player->selectAudioTrack(QStringLiteral("auto"));
    m_audioSwitchedOff = false;
}

bool StreamSupervisor::withinFastStartWindow() const
{
    if (!m_lastOpenTime)
        return false;
    const qint64 elapsedS = (m_context.nowMs() - *m_lastOpenTime) / 1000;
    return elapsedS < kFastStartWindowS;
}

void StreamSupervisor::onCompleted(bool completed)
{
    if (!m_context.mounted() || m_context.isCasting() || m_lastPlayingUrl.isEmpty())
        return;
    if (m_isSwitchingChannel) {
        // The new channel may be dead on arrival: look again once the switch
        // and its window are over.
        if (completed && !isPlaying())
            lookAgainWhenWindowCloses(false);
        return;
    }
    if (withinFastStartWindow()) {
        log(QStringLiteral("⏭️ Ignorando evento completed de inicio rápido (ajuste de resolución/buffering)."));
        // An end that nothing plays through is looked at again when the
        // window closes, or a dead stream would stay black for good.
        if (completed && !isPlaying())
            lookAgainWhenWindowCloses(false);
        return;
    }
    if (isPlaying()) {
        log(QStringLiteral("⏭️ Ignorando completed: reproducción aún activa (falso positivo)."));
        return;
    }
    // The flag turning false outside a window is a new open under way (one
    // after the error view has none), never a cut.
    if (!completed)
        return;
    reconnectAfterCut();
}

void StreamSupervisor::reconnectAfterCut()
{
    log(QStringLiteral("⚠️ Stream cortado. Esperando para reconectar sin destruir el player..."));
    ++m_reconnectsPending;
    m_context.after(kReconnectDelayMs, [this, serial = m_openSerial] {
        --m_reconnectsPending;
        if (!m_context.mounted() || m_isSwitchingChannel || m_context.isCasting() || isPlaying())
            return;
        // The end of a failed open comes with its error: the failure's own
        // retry (or the error view) answers both, never a second open, which
        // a provider's connection limit would count too.
        if (m_isRetrying || hasError() || serial != m_openSerial)
            return;
        log(QStringLiteral("🔄 Reconectando el mismo canal sin destruir el player..."));
        // The window starts before the open, so the open's own events (the
        // completed flag going false) already fall inside it.
        m_lastOpenTime = m_context.nowMs();
        reopen(m_lastPlayingUrl);
        if (m_audioDisabled) {
            m_context.after(kVideoOnlyDelayMs, [this] {
                if (!m_context.mounted() || !m_player)
                    return;
                switchAudioOff();
                log(QStringLiteral("🔇 Audio desactivado por inestabilidad (solo video)."));
            });
        }
    });
}

void StreamSupervisor::onPlaybackError(const PlayerError &error)
{
    if (m_context.isCasting())
        return;
    const bool audio = error.kind == PlayerError::Kind::Audio;
    if (m_isSwitchingChannel) {
        // Ignored without a word, but a channel that fails at once must not
        // stay black: look again once the switch and its window are over.
        if (m_context.mounted() && !isPlaying() && !audio)
            lookAgainWhenWindowCloses(true);
        return;
    }
    log(QStringLiteral("❌ ERROR EN STREAM: ") + clipForLog(error.message));
    if (audio) {
        m_audioDisabled = true;
        log(QStringLiteral("⚠️ Error de audio detectado. Activando modo \"Solo Video\" en próxima reconexión."));
        // The sound goes now, not only at the next reconnect: libmpv left
        // waiting on a dead audio output never reports the end of a cut
        // stream, and the picture would stay frozen.
        switchAudioOff();
        return;
    }
    // Every other failure is the network error of the recovery rules.
    if (withinFastStartWindow()) {
        log(QStringLiteral("⏭️ Ignorando error de inicio rápido para evitar bucle."));
        if (!isPlaying())
            lookAgainWhenWindowCloses(true);
        return;
    }
    if (!m_context.mounted() || m_isRetrying)
        return;
    countedRetry();
}

QString StreamSupervisor::addressToRetry() const
{
    if (!m_lastPlayingUrl.isEmpty() || !m_fallbackAddress)
        return m_lastPlayingUrl;
    return m_fallbackAddress();
}

void StreamSupervisor::countedRetry()
{
    // One failure at a time: others are dropped until it is decided.
    m_isRetrying = true;
    const qint64 failedAt = m_context.nowMs();
    const quint64 serial = m_openSerial;
    m_recovery.diagnose(addressToRetry(), m_context.streamHeaders(addressToRetry()), {m_retryCount, m_limitRetryMade},
                        [this, failedAt, serial](const StreamFailureDecision &decision) {
                            applyDecision(decision, failedAt, serial);
                        });
}

void StreamSupervisor::applyDecision(const StreamFailureDecision &decision, qint64 failedAtMs, quint64 openSerial)
{
    if (!m_context.mounted())
        return;
    // Whatever opened meanwhile (a switch, a wake) has its own failures.
    if (openSerial != m_openSerial || m_isSwitchingChannel) {
        m_isRetrying = false;
        return;
    }
    // The delay runs from the failure, not from the provider's answer.
    const auto retryAt = [&](int delayMs) {
        const qint64 remaining = std::max<qint64>(0, failedAtMs + delayMs - m_context.nowMs());
        m_context.after(int(remaining), [this, openSerial] { retry(openSerial); });
    };
    switch (decision.action) {
    case StreamFailureDecision::Action::ShowError:
        m_isRetrying = false;
        m_recovery.showError(decision, addressToRetry());
        emit openSettled();
        m_context.refresh();
        return;
    case StreamFailureDecision::Action::LimitRetry:
        m_limitRetryMade = true;
        log(QStringLiteral("⚠️ Límite de conexiones de la cuenta. Un solo reintento en %1s...")
                .arg(decision.delayMs / 1000));
        retryAt(decision.delayMs);
        return;
    case StreamFailureDecision::Action::Retry:
        ++m_retryCount;
        if (decision.cause == StreamFailureDecision::Cause::Rejected
            || decision.cause == StreamFailureDecision::Cause::NotFound)
            log(QStringLiteral("⚠️ El proveedor rechazó el canal. Esperando 2s antes de reintentar (%1/%2)...")
                    .arg(m_retryCount)
                    .arg(decision.retriesAllowed));
        else
            log(QStringLiteral("⚠️ Error de red. Esperando 2s antes de reintentar (%1/%2)...")
                    .arg(m_retryCount)
                    .arg(decision.retriesAllowed));
        retryAt(decision.delayMs);
        return;
    }
}

void StreamSupervisor::retry(quint64 openSerial)
{
    if (!m_context.mounted())
        return;
    m_isRetrying = false;
    if (m_isSwitchingChannel || isPlaying() || openSerial != m_openSerial)
        return;
    const QString address = addressToRetry();
    if (address.isEmpty() || m_context.isCasting())
        return;
    log(QStringLiteral("🔄 Reconectando stream sin destruir el player..."));
    m_lastOpenTime = m_context.nowMs();
    logHandedToPlayer(address);
    reopen(address);
    if (m_audioDisabled) {
        m_context.after(kVideoOnlyDelayMs, [this] {
            if (m_context.mounted() && m_player)
                switchAudioOff();
        });
    }
    if (m_context.mounted())
        m_context.refresh();
}

void StreamSupervisor::lookAgainWhenWindowCloses(bool error)
{
    if (!m_lastOpenTime)
        return;
    const qint64 window = *m_lastOpenTime;
    if (m_lateLookTimer != 0 && m_lateLookWindow != window) {
        // A newer open started a new window; the old look is moot.
        m_context.cancel(m_lateLookTimer);
        m_lateLookError = m_lateLookEnd = false;
    }
    if (error)
        m_lateLookError = true;
    else
        m_lateLookEnd = true;
    if (m_lateLookTimer != 0)
        return; // one look per window
    m_lateLookWindow = window;
    const qint64 closesIn = window + qint64(kFastStartWindowS) * 1000 - m_context.nowMs();
    m_lateLookTimer = m_context.after(int(std::max<qint64>(0, closesIn)), [this, window] {
        m_lateLookTimer = 0;
        lateLook(window);
    });
}

void StreamSupervisor::lateLook(qint64 window)
{
    const bool error = m_lateLookError;
    const bool end = m_lateLookEnd;
    m_lateLookError = m_lateLookEnd = false;
    if (!m_context.mounted() || hasError() || !m_lastOpenTime || *m_lastOpenTime != window)
        return;
    if (isPlaying() || m_isSwitchingChannel || m_context.isCasting() || m_isRetrying || m_reconnectsPending > 0)
        return;
    // Handled as if it had come just now, outside the window: an error is a
    // counted retry (at most one per window), an end a reconnect.
    if (error)
        countedRetry();
    else if (end && !m_lastPlayingUrl.isEmpty())
        reconnectAfterCut();
}

} // namespace orvo
