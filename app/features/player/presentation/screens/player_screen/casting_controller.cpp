#include "features/player/presentation/screens/player_screen/casting_controller.h"

#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "features/player/domain/media_player.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "features/player/presentation/screens/player_screen/stream_supervisor.h"

#include <QRegularExpression>

namespace orvo {

namespace {

bool s_castStopRequested = false;

// A load request for the receiver: the HLS form of `hls` as both content
// identifier and address, a live stream, no metadata.
CastMediaInfo liveMedia(const QString &hls)
{
    CastMediaInfo info;
    info.contentId = hls;
    info.contentUrl = QUrl(hls);
    return info;
}

} // namespace

CastingController::CastingController(PlayerScreenContext &context, StreamSupervisor &supervisor,
                                     ChannelSwitcher &switcher, QObject *parent)
    : QObject(parent), m_context(context), m_supervisor(supervisor), m_switcher(switcher)
{
}

bool CastingController::castStopRequested() { return s_castStopRequested; }
void CastingController::setCastStopRequested(bool requested) { s_castStopRequested = requested; }

QString CastingController::castAddress(const QString &address)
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

bool CastingController::isSessionConnected() const
{
    CastSender *cast = m_context.services().cast;
    const std::optional<CastSession> session = cast ? cast->currentSession() : std::nullopt;
    return session && session->state == CastConnectionState::Connected;
}

void CastingController::installListeners()
{
    CastSender *cast = m_context.services().cast;
    if (!cast)
        return;
    m_castMediaStatusSubscription = connect(cast, &CastSender::mediaStatusChanged, this,
                                            [this](const std::optional<CastMediaStatus> &s) { onCastMediaStatus(s); });
    onCastMediaStatus(cast->mediaStatus());
    m_castSessionSubscription = connect(cast, &CastSender::sessionChanged, this,
                                        [this](const std::optional<CastSession> &s) { onCastSession(s); });
    onCastSession(cast->currentSession());
}

void CastingController::cancelListeners()
{
    disconnect(m_castSessionSubscription);
    disconnect(m_castMediaStatusSubscription);
}

void CastingController::onLocalBuffering(bool buffering)
{
    CastSender *cast = m_context.services().cast;
    if (!cast)
        return;
    if (buffering)
        cast->stopDiscovery();
    else
        cast->startDiscovery();
}

void CastingController::onCastMediaStatus(const std::optional<CastMediaStatus> &status)
{
    if (status && status->playerState == CastPlayerState::Idle)
        log(QStringLiteral("CAST CAÍDO -> Razón: ") + clipForLog(status->idleReason));
}

void CastingController::setCasting(bool casting)
{
    m_context.setCasting(casting);
    m_context.refresh();
    _updatePipForCasting();
}

void CastingController::onCastSession(const std::optional<CastSession> &session)
{
    if (!m_context.mounted())
        return;
    const bool connected = session && session->state == CastConnectionState::Connected;
    if (connected && s_castStopRequested) {
        s_castStopRequested = false;
        return;
    }
    if (!connected)
        s_castStopRequested = false;

    MediaPlayer *player = m_supervisor.player();
    const QString lastPlayingUrl = m_supervisor.lastPlayingUrl();
    if (connected) {
        m_context.setCasting(true);
        m_context.refresh();
        if (player)
            player->stop();
        if (!lastPlayingUrl.isEmpty()) {
            log(QStringLiteral("CAST: Canal conectado. Enviando a la TV forzosamente..."));
            _iniciarCast(lastPlayingUrl);
        }
        return;
    }

    setCasting(false);
    const AppLifecycle::State lifecycle = m_lifecycleState ? m_lifecycleState() : AppLifecycle::State::Resumed;
    if (lifecycle == AppLifecycle::State::Resumed && !lastPlayingUrl.isEmpty()) {
        log(QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil..."));
        if (!player)
            return;
        player->setVolume(100);
        const QStringList playlist = player->playlist();
        const QString loaded = playlist.isEmpty() ? QString() : playlist.first();
        if (loaded == lastPlayingUrl) {
            if (!player->isPlaying())
                player->play();
        } else {
            m_switcher._openStream(lastPlayingUrl, true);
        }
    } else {
        log(QStringLiteral("CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local."));
    }
}

void CastingController::_iniciarCast(const QString &address)
{
    if (!m_context.mounted())
        return;
    const QString source = address.isEmpty() ? m_switcher._currentUrl() : address;
    if (source.isEmpty()) {
        log(QStringLiteral("CAST ERROR: La URL del canal está vacía"));
        return;
    }
    const QString hls = castAddress(source);
    log(QStringLiteral("CAST: Enviando URL HLS limpia: ") + clipForLog(hls));
    if (MediaPlayer *player = m_supervisor.player())
        player->stop();
    CastSender *cast = m_context.services().cast;
    if (!cast) {
        log(QStringLiteral("CAST ERROR: No hay emisor de Cast"));
        if (m_context.mounted())
            setCasting(false);
        return;
    }
    cast->loadMedia(liveMedia(hls), this, [this](const QString &error) {
        if (error.isEmpty()) {
            if (m_context.mounted())
                setCasting(true);
            return;
        }
        log(QStringLiteral("CAST ERROR: ") + clipForLog(error));
        if (m_context.mounted())
            setCasting(false);
    });
}

void CastingController::_loadCastMedia(const QString &address, const QString &titulo,
                                       std::function<void(const QString &)> onFailure)
{
    if (address.isEmpty())
        return;
    const QString title = titulo.isEmpty() ? m_switcher.channelName() : titulo;
    _loadCastMediaImpl(address, title, [this, onFailure = std::move(onFailure)](const QString &error) {
        if (error.isEmpty())
            return;
        log(QStringLiteral("CAST: Error load: ") + clipForLog(error));
        if (m_context.mounted())
            setCasting(false);
        if (onFailure)
            onFailure(error);
    });
}

void CastingController::_loadCastMediaImpl(const QString &address, const QString &title, CastDone done)
{
    if (address.isEmpty()) {
        if (done)
            done({});
        return;
    }
    const QString hls = castAddress(address);
    log(QStringLiteral("CAST: Enviando URL HLS limpia: ") + clipForLog(hls));
    CastSender *cast = m_context.services().cast;
    if (!cast) {
        if (done)
            done(QStringLiteral("No hay emisor de Cast"));
        return;
    }
    CastMediaInfo info = liveMedia(hls);
    info.hasMetadata = true;
    info.title = title;
    info.subtitle = QString();
    info.releaseDate = QStringLiteral("2020-01-01");
    // A playlist channel's own headers go to the receiver too.
    info.headers = m_context.channelHeaders(address);
    cast->loadMedia(info, this, std::move(done));
}

void CastingController::sendToReceiver(const QString &address, const QString &title)
{
    _loadCastMedia(address, title);
    showCastConfirmation(title);
}

void CastingController::showCastConfirmation(const QString &name)
{
    if (!m_context.mounted())
        return;
    if (Navigator *navigator = m_context.services().navigator)
        navigator->showMessage(QStringLiteral("Reproduciendo ") + name + QStringLiteral(" en TV"), kCastMessageMs);
}

} // namespace orvo
