/*
 * Carries out the casting panel's buttons against the CastSender and keeps receiverPlaying in step
 * with the receiver's media status, where only the Playing state counts. stop and playHere share
 * stopThenEndSession, a chain of media stop, a pause, then the session end raced against a
 * time-out. stop only logs the outcome and leaves local playback to the controller's session
 * listener, while playHere clears the casting flag and reopens the current channel itself.
 * leaveCasting ends the session directly, with no media stop and no limit.
 */
#include "features/player/presentation/screens/player_screen/casting_panel.h"

#include "core/platform/log.h"
#include "features/player/presentation/screens/player_screen/casting_controller.h"
#include "features/player/presentation/screens/player_screen/channel_switcher.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"

#include <memory>

namespace orvo {

CastingPanel::CastingPanel(PlayerScreenContext &context, ChannelSwitcher &switcher, CastingController &casting,
                           QObject *parent)
    : QObject(parent), m_context(context), m_switcher(switcher), m_casting(casting)
{
}

void CastingPanel::subscribe()
{
    CastSender *cast = m_context.services().cast;
    if (!cast)
        return;
    m_statusSubscription = connect(cast, &CastSender::mediaStatusChanged, this,
                                   [this](const std::optional<CastMediaStatus> &s) { onMediaStatus(s); });
    onMediaStatus(cast->mediaStatus());
}

void CastingPanel::unsubscribe() { disconnect(m_statusSubscription); }

void CastingPanel::onMediaStatus(const std::optional<CastMediaStatus> &status)
{
    const bool playing = status && status->playerState == CastPlayerState::Playing;
    // receiverPlayingChanged fires only when the value flips.
    if (playing == m_receiverPlaying)
        return;
    m_receiverPlaying = playing;
    emit receiverPlayingChanged();
}

bool CastingPanel::hasSession() const
{
    const CastSender *cast = m_context.services().cast;
    const std::optional<CastSession> session = cast ? cast->currentSession() : std::nullopt;
    // Any state other than Disconnected counts, so a session still connecting accepts commands.
    return session && session->state != CastConnectionState::Disconnected;
}

void CastingPanel::playPause()
{
    // What the button showed when it was pressed decides.
    const bool showedPause = m_receiverPlaying;
    log(QStringLiteral("CAST: Botón Pausa/Play presionado"));
    if (!hasSession()) {
        log(QStringLiteral("CAST: ERROR - No hay sesión activa de Cast"));
        return;
    }
    CastSender *cast = m_context.services().cast;
    const QString sent = showedPause ? QStringLiteral("CAST: Comando pausar enviado con éxito")
                                     : QStringLiteral("CAST: Comando reproducir enviado con éxito");
    auto done = [sent](const CastResult &result) {
        if (result.ok())
            log(sent);
        else
            log(QStringLiteral("CAST: ERROR al enviar comando - ") + clipForLog(result.message));
    };
    // A button that showed pause sends pause; one that showed play sends play.
    if (showedPause)
        cast->pause(this, done);
    else
        cast->play(this, done);
}

void CastingPanel::stop()
{
    log(QStringLiteral("CAST: Botón Detener presionado"));
    // Set before the chain starts, so the controller's session listener skips the next connected
    // report and clears the flag.
    if (CastSender *cast = m_context.services().cast)
        cast->setStopRequested(true);
    stopThenEndSession([](const CastResult &result) {
        if (result.ok())
            log(QStringLiteral("CAST: Sesión cerrada"));
        else
            log(QStringLiteral("CAST: Error desconectando Cast: ") + clipForLog(result.message));
    });
}

void CastingPanel::leaveCasting()
{
    log(QStringLiteral("CAST: Botón Dejar de transmitir presionado"));
    CastSender *cast = m_context.services().cast;
    if (!cast) {
        log(QStringLiteral("CAST: ERROR al dejar de transmitir - ") + castFailure(CastResult::Kind::NoSender).message);
        return;
    }
    // No limit: local playback comes back when the session's end is reported.
    cast->endSession(this, [this](const CastResult &) {
        if (!m_context.mounted())
            return;
        // The answer's result is ignored: any answer clears the casting flag once the screen is
        // still there.
        m_casting.setCasting(false);
        log(QStringLiteral("CAST: Sesión cerrada, UI actualizada"));
    });
}

void CastingPanel::playHere()
{
    log(QStringLiteral("CAST: Botón Reproducir en este dispositivo presionado"));
    stopThenEndSession([this](const CastResult &result) {
        // A failed stop is only logged; the flag is still cleared and the channel reopened.
        if (!result.ok())
            log(QStringLiteral("CAST: Error al desconectar - ") + clipForLog(result.message));
        if (!m_context.mounted())
            return;
        m_casting.setCasting(false);
        // The switcher's current channel is used; when it is empty the flag is cleared but nothing
        // is opened.
        const QString address = m_switcher.currentUrl();
        log(QStringLiteral("CAST: Volviendo a local con: ") + clipForLog(address));
        if (!address.isEmpty())
            m_switcher.openStream(address);
    });
}

void CastingPanel::stopThenEndSession(CastDone done)
{
    CastSender *cast = m_context.services().cast;
    Scheduler *scheduler = m_context.services().scheduler;
    if (!cast || !scheduler) {
        // Without a sender or a scheduler the chain does not start and done gets a NoSender
        // failure at once.
        done(castFailure(CastResult::Kind::NoSender));
        return;
    }
    cast->stopMedia(this, [this, cast, scheduler, done](const CastResult &stopped) {
        if (!stopped.ok()) {
            // A failed media stop ends the chain here: no pause and no session end.
            done(stopped);
            return;
        }
        scheduler->singleShot(kStopPauseMs, this, [this, cast, scheduler, done] {
            // Shared by the time-out and the answer, so whichever comes first calls done and the
            // other returns; with the 500 ms pause, done arrives at most about 3.5 s after a
            // successful media stop.
            auto settled = std::make_shared<bool>(false);
            auto limit = std::make_shared<Scheduler::TimerId>(0);
            *limit = scheduler->singleShot(kDisconnectLimitMs, this, [settled, done] {
                if (*settled)
                    return;
                *settled = true;
                log(QStringLiteral("CAST: Timeout al desconectar (forzando)"));
                // The time-out is reported as success, so callers go on as if the session had
                // ended.
                done(CastResult::done());
            });
            cast->endSessionAndStopCasting(this, [settled, limit, scheduler, done](const CastResult &) {
                if (*settled)
                    return; // answered after the limit: the flow has gone on
                *settled = true;
                scheduler->cancel(*limit);
                // The end's own result is ignored: done always gets success on this path.
                done(CastResult::done());
            });
        });
    });
}

} // namespace orvo
