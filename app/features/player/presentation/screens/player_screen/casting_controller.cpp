/*
 * Keeps the player screen in step with a Cast receiver. installListeners feeds the sender's
 * media-status and session streams into onCastMediaStatus and onCastSession, giving each its
 * current value at once. A connected session stops the local player and sends the last playing
 * address through startCasting; a dropped one clears the casting flag and, in the foreground,
 * resumes or reopens the local stream. Channel switches while casting go through sendToReceiver,
 * loadOnReceiver and sendLoad, which add a title and the channel's headers, and every address
 * passes castAddress on its way to the receiver.
 */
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

// A load request for the receiver: the HLS form of `hls` as both content
// identifier and address, a live stream, no metadata.
CastMediaInfo liveMedia(const QString &hls)
{
    CastMediaInfo info;
    info.contentId = hls;
    info.contentUrl = QUrl(hls);
    return info;
}

void logReceiverAddress(const QString &hls) { log(QStringLiteral("CAST: Enviando URL HLS limpia: ") + clipForLog(hls)); }

} // namespace

CastingController::CastingController(PlayerScreenContext &context, StreamSupervisor &supervisor,
                                     ChannelSwitcher &switcher, QObject *parent)
    : QObject(parent), m_context(context), m_supervisor(supervisor), m_switcher(switcher)
{
}

QString CastingController::castAddress(const QString &address)
{
    if (!address.toLower().endsWith(QStringLiteral(".ts")))
        return address;
    // The "$" anchor means only the final ".ts" is swapped; an earlier ".ts" inside the path
    // stays.
    static const QRegularExpression suffix(QStringLiteral("\\.ts$"), QRegularExpression::CaseInsensitiveOption);
    QString out = address;
    const QRegularExpressionMatch m = suffix.match(out);
    if (m.hasMatch())
        out.replace(m.capturedStart(), m.capturedLength(), QStringLiteral(".m3u8"));
    return out;
}

void CastingController::installListeners()
{
    CastSender *cast = m_context.services().cast;
    if (!cast)
        return;
    m_castMediaStatusSubscription = connect(cast, &CastSender::mediaStatusChanged, this,
                                            [this](const std::optional<CastMediaStatus> &s) { onCastMediaStatus(s); });
    // The current status is applied right away, so nothing waits for the next change.
    onCastMediaStatus(cast->mediaStatus());
    m_castSessionSubscription = connect(cast, &CastSender::sessionChanged, this,
                                        [this](const std::optional<CastSession> &s) { onCastSession(s); });
    // The session's current value is handled here too, so installing the listeners with a session
    // already connected stops the local player and starts casting at once.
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
    // Without a sender nothing changes; otherwise buffering pauses discovery and the end of
    // buffering restarts it.
    if (buffering)
        cast->stopDiscovery();
    else
        cast->startDiscovery();
}

void CastingController::onCastMediaStatus(const std::optional<CastMediaStatus> &status)
{
    // Only the Idle state is logged, with its reason; every other state is ignored.
    if (status && status->playerState == CastPlayerState::Idle)
        log(QStringLiteral("CAST CAÍDO -> Razón: ") + clipForLog(status->idleReason));
}

void CastingController::setCasting(bool casting)
{
    m_context.setCasting(casting);
    m_context.refresh();
    // Picture-in-picture does not exist on the desktop: nothing else to tell.
}

void CastingController::onCastSession(const std::optional<CastSession> &session)
{
    // Reports that arrive after the screen is gone are dropped.
    if (!m_context.mounted())
        return;
    const bool connected = session && session->state == CastConnectionState::Connected;
    CastSender *cast = m_context.services().cast;
    // A connected report while the panel's stop has set the flag is consumed once: the flag is
    // cleared and the report ignored, so casting does not restart on the session being ended.
    if (connected && cast && cast->stopRequested()) {
        cast->setStopRequested(false);
        return;
    }
    // Any report that is not connected clears the flag as well, so a later real connection is
    // handled normally.
    if (!connected && cast)
        cast->setStopRequested(false);

    MediaPlayer *player = m_supervisor.player();
    const QString lastPlayingUrl = m_supervisor.lastPlayingUrl();
    if (connected) {
        m_context.setCasting(true);
        m_context.refresh();
        if (player)
            player->stop();
        if (!lastPlayingUrl.isEmpty()) {
            log(QStringLiteral("CAST: Canal conectado. Enviando a la TV forzosamente..."));
            startCasting(lastPlayingUrl);
        }
        return;
    }

    setCasting(false);
    // Without a lifecycle source the state counts as Resumed, so a drop always resumes local
    // playback.
    const AppLifecycle::State lifecycle = m_lifecycleState ? m_lifecycleState() : AppLifecycle::State::Resumed;
    if (lifecycle == AppLifecycle::State::Resumed && !lastPlayingUrl.isEmpty()) {
        log(QStringLiteral("CAST: Conexión con Chromecast caída en primer plano. Reanudando en móvil..."));
        if (!player)
            return;
        player->setVolume(100);
        const QStringList playlist = player->playlist();
        // The first playlist entry decides: when it is the last playing address the player only
        // resumes if paused; a different or empty playlist reopens the stream through the
        // switcher.
        const QString loaded = playlist.isEmpty() ? QString() : playlist.first();
        if (loaded == lastPlayingUrl) {
            if (!player->isPlaying())
                player->play();
        } else {
            m_switcher.openStream(lastPlayingUrl, true);
        }
    } else {
        log(QStringLiteral("CAST: Conexión con Chromecast caída en background/sistema. Manteniendo silencio local."));
    }
}

void CastingController::startCasting(const QString &address)
{
    if (!m_context.mounted())
        return;
    // An empty address falls back to the switcher's current channel; with both empty the step ends
    // after a log line and the casting flag is left as it was.
    const QString source = address.isEmpty() ? m_switcher.currentUrl() : address;
    if (source.isEmpty()) {
        log(QStringLiteral("CAST ERROR: La URL del canal está vacía"));
        return;
    }
    const QString hls = castAddress(source);
    logReceiverAddress(hls);
    if (MediaPlayer *player = m_supervisor.player())
        player->stop();
    // The casting flag follows the load's outcome, so a failed load clears it; after unmount the
    // error is still logged but the flag is not touched.
    const auto loaded = [this](const CastResult &result) {
        if (!result.ok())
            log(QStringLiteral("CAST ERROR: ") + clipForLog(result.message));
        if (m_context.mounted())
            setCasting(result.ok());
    };
    CastSender *cast = m_context.services().cast;
    if (!cast) {
        // No sender is reported through the same callback, which clears the flag.
        loaded(castFailure(CastResult::Kind::NoSender));
        return;
    }
    // This load carries no title or headers, unlike sendLoad.
    cast->loadMedia(liveMedia(hls), this, loaded);
}

void CastingController::loadOnReceiver(const QString &address, const QString &title,
                                       std::function<void(const CastResult &)> onFailure)
{
    // An empty address does nothing, and onFailure is not called.
    if (address.isEmpty())
        return;
    const QString shownTitle = title.isEmpty() ? m_switcher.channelName() : title;
    // Success changes nothing here; on failure the flag is cleared first, then onFailure runs.
    sendLoad(address, shownTitle, [this, onFailure = std::move(onFailure)](const CastResult &result) {
        if (result.ok())
            return;
        log(QStringLiteral("CAST: Error load: ") + clipForLog(result.message));
        if (m_context.mounted())
            setCasting(false);
        if (onFailure)
            onFailure(result);
    });
}

void CastingController::sendLoad(const QString &address, const QString &title, CastDone done)
{
    const QString hls = castAddress(address);
    logReceiverAddress(hls);
    CastSender *cast = m_context.services().cast;
    if (!cast) {
        // The callback may be empty, so it is checked before the NoSender failure is reported.
        if (done)
            done(castFailure(CastResult::Kind::NoSender));
        return;
    }
    CastMediaInfo info = liveMedia(hls);
    // Unlike startCasting, this request carries metadata with the given title and an empty
    // subtitle.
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
    loadOnReceiver(address, title);
    // The confirmation shows at once, without waiting for the load's answer, so it appears even
    // when the load later fails.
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
