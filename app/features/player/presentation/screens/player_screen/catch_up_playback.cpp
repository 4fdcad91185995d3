/*
 * Plays a programme from a channel's archive in place of the live channel, and acts as the stream
 * supervisor's recorded media while it is active. begin builds the archive address, registers with
 * the supervisor and starts a 500 ms poll that copies the player's position into m_position; end
 * unregisters and stops the timers. Keys, seeks and pause act on the supervisor's current player.
 * The timeline stays visible while paused or ended, and otherwise hides 3 s after the last action.
 * The supervisor reports a failed open or an end through takeOpenFailure and takeEnd; these lead
 * to a portal status check, one retry on the fallback address, or the offer of the next programme.
 */
#include "features/player/presentation/screens/player_screen/catch_up_playback.h"

#include "core/platform/log.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "portal/guide/full_guide.h"

#include <QDateTime>
#include <algorithm>

namespace orvo {

CatchUpPlayback::CatchUpPlayback(PlayerScreenContext &context, StreamSupervisor &supervisor, QObject *parent)
    : QObject(parent), m_context(context), m_supervisor(supervisor),
      m_wallClockMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Every open starts with nothing played yet: a failure then is an open
    // that failed, which the portal is asked about.
    connect(&m_supervisor, &StreamSupervisor::openStarted, this, [this] {
        // Cleared on each open and set by the player's first playing signal, so takeOpenFailure
        // can tell an open that never played from a cut after playback.
        m_playedSinceOpen = false;
        MediaPlayer *player = m_supervisor.player();
        // Connected only once, to the player present at the first open that has one; later opens
        // reuse that connection.
        if (player && !m_playingSubscription) {
            m_playingSubscription = connect(player, &MediaPlayer::playingChanged, this, [this](bool playing) {
                if (playing)
                    m_playedSinceOpen = true;
            });
        }
    });
}

CatchUpPlayback::~CatchUpPlayback()
{
    // Unregisters so the supervisor is not left pointing at a destroyed recorded media.
    if (m_active)
        m_supervisor.setRecordedMedia(nullptr);
}

QString CatchUpPlayback::begin(const LiveStream &channel, const CatchUpProgramme &programme)
{
    const PlayerServices &services = m_context.services();
    CatchUpAddress address;
    if (services.catchUpUrls) {
        // A builder that throws leaves address empty, which is handled like having no builder: the
        // live channel plays and no state here changes.
        try {
            address = services.catchUpUrls->build(channel.streamId, programme.startMs, programme.endMs);
        } catch (const std::exception &) {
            // No stored session to build from.
        }
    }
    if (address.isEmpty()) {
        log(QStringLiteral("❌ Sin dirección de archivo para el programa; se reproduce en directo."));
        return {};
    }
    m_channel = channel;
    m_programme = programme;
    m_address = address;
    m_active = true;
    m_position = 0;
    // Every flag from a previous programme is cleared, including m_onFallback, so each new
    // programme tries the primary address first.
    m_paused = m_ended = m_unavailable = m_checking = m_onFallback = false;
    m_next.reset();
    m_supervisor.setRecordedMedia(this);
    log(QStringLiteral("⏪ Programa del archivo: ") + programme.title);
    showTimeline();
    // Cancelling first keeps a single poll loop even when begin is called again without end.
    m_context.cancel(m_pollTimer);
    m_pollTimer = m_context.after(kPositionPollMs, [this] { pollPosition(); });
    emit changed();
    return address.url;
}

void CatchUpPlayback::end()
{
    if (!m_active)
        return;
    m_active = false;
    m_supervisor.setRecordedMedia(nullptr);
    m_context.cancel(m_pollTimer);
    m_context.cancel(m_hideTimer);
    m_timelineShown = false;
    m_paused = m_ended = m_unavailable = m_checking = false;
    m_next.reset();
    emit changed();
}

// The length comes from the address's minutes: 90 minutes gives 5400 s.
double CatchUpPlayback::durationSeconds() const { return m_address.minutes * 60.0; }

QString CatchUpPlayback::clockText(qint64 utcMs, bool seconds) const
{
    // fromMSecsSinceEpoch gives local time, so the UTC guide times show on the device's clock.
    return QDateTime::fromMSecsSinceEpoch(utcMs).toString(seconds ? QStringLiteral("HH:mm:ss")
                                                                 : QStringLiteral("HH:mm"));
}

QString CatchUpPlayback::startText() const { return m_active ? clockText(m_programme.startMs, false) : QString(); }
QString CatchUpPlayback::endText() const { return m_active ? clockText(m_programme.endMs, false) : QString(); }

QString CatchUpPlayback::positionText() const
{
    // m_position counts seconds from the start of the archive address, so the clock time is that
    // start plus the position.
    return m_active ? clockText(m_address.startMs + qint64(m_position * 1000), true) : QString();
}

qreal CatchUpPlayback::progress() const
{
    const qint64 length = m_programme.endMs - m_programme.startMs;
    if (!m_active || length <= 0)
        return 0;
    // at is measured from the programme's start, not the address's. For example, an address
    // starting 300 s earlier with position 900 s gives at = 600,000 ms, and over a 3,600,000 ms
    // programme that is about 0.167. Positions before the start or past the end clamp to 0 and 1.
    const qint64 at = m_address.startMs + qint64(m_position * 1000) - m_programme.startMs;
    return std::clamp(qreal(at) / qreal(length), qreal(0), qreal(1));
}

bool CatchUpPlayback::handleKey(int key)
{
    if (!m_active)
        return false;
    if (m_unavailable) {
        // Only "Volver" is offered: the view's button takes Enter.
        return false;
    }
    switch (key) {
    case Qt::Key_Space:
        togglePause();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        // Once ended, Enter plays the offered programme; without an offer it falls to togglePause,
        // which does nothing after the end.
        if (m_ended && m_next)
            playNext();
        else
            togglePause();
        return true;
    case Qt::Key_Left:
        seekBy(-kSmallSeekS);
        return true;
    case Qt::Key_Right:
        seekBy(kSmallSeekS);
        return true;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        // Up and Page Up jump 60 s forward, Down and Page Down 60 s back; Left and Right move 10
        // s.
        seekBy(kLargeSeekS);
        return true;
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        seekBy(-kLargeSeekS);
        return true;
    default:
        return false;
    }
}

void CatchUpPlayback::togglePause()
{
    MediaPlayer *player = m_supervisor.player();
    // Nothing toggles once the programme has ended; a seek or the next programme is the way on.
    if (!m_active || !player || m_ended)
        return;
    m_paused = !m_paused;
    if (m_paused)
        player->pause();
    else
        player->play();
    showTimeline();
}

void CatchUpPlayback::seekBy(int seconds)
{
    MediaPlayer *player = m_supervisor.player();
    if (!m_active || !player)
        return;
    // The target stays one second short of the stream's length: with 3600 s, 3595 + 10 becomes
    // 3599 and 5 - 10 becomes 0. A zero duration pins every seek at 0.
    const double last = std::max(0.0, durationSeconds() - 1);
    const double target = std::clamp(m_position + seconds, 0.0, last);
    m_position = target;
    if (m_ended) {
        // The media is over: it opens again at the target.
        m_ended = false;
        m_next.reset();
        m_paused = false;
        // m_position already holds the target, which resumeAtSeconds reports, when the supervisor
        // reopens the last address.
        m_supervisor.reopen(m_supervisor.lastPlayingUrl());
    } else {
        player->seekTo(target);
    }
    showTimeline();
}

void CatchUpPlayback::playNext()
{
    if (!m_next)
        return;
    const CatchUpProgramme next = *m_next;
    // A programme that has already finished by the wall clock can come from the archive; one still
    // on the air means going back to the live channel.
    if (next.endMs <= m_wallClockMs())
        emit catchUpRequested(next);
    else
        emit liveRequested();
}

void CatchUpPlayback::showTimeline()
{
    m_timelineShown = true;
    m_context.cancel(m_hideTimer);
    // The timeline hides by itself only while playing; while paused or ended it stays. The timer
    // checks again because a pause or end can arrive within the 3 s.
    if (!m_paused && !m_ended) {
        m_hideTimer = m_context.after(kHideTimelineMs, [this] {
            m_hideTimer = 0;
            if (m_paused || m_ended)
                return;
            m_timelineShown = false;
            emit changed();
        });
    }
    emit changed();
}

void CatchUpPlayback::pollPosition()
{
    // The id is cleared because this timer has fired. Returning without rescheduling is how the
    // loop stops after end or unmount.
    m_pollTimer = 0;
    if (!m_active || !m_context.mounted())
        return;
    if (MediaPlayer *player = m_supervisor.player()) {
        const double at = player->positionSeconds();
        // A negative reading, a player that is not playing, or an unchanged value leaves
        // m_position alone; changed is emitted only while the timeline shows the position.
        if (at >= 0 && player->isPlaying() && at != m_position) {
            m_position = at;
            if (m_timelineShown)
                emit changed();
        }
    }
    m_pollTimer = m_context.after(kPositionPollMs, [this] { pollPosition(); });
}

double CatchUpPlayback::resumeAtSeconds() const { return m_active ? m_position : 0; }

bool CatchUpPlayback::takeOpenFailure()
{
    // True whenever catch-up is active and nothing has played since the open, even while a check
    // is running, so a repeated failure report neither starts a second check nor checks an
    // unavailable programme again.
    if (!m_active || m_playedSinceOpen)
        return false;
    if (!m_checking && !m_unavailable)
        checkFailedOpen();
    return true;
}

bool CatchUpPlayback::takeEnd()
{
    // With 3600 s and the 10 s tolerance, any position from 3590 s counts as the end; an earlier
    // stop returns false and is left to the supervisor.
    if (!m_active || m_position < durationSeconds() - kEndToleranceS)
        return false;
    log(QStringLiteral("⏹️ Fin del programa del archivo: ") + m_programme.title);
    m_ended = true;
    m_paused = false;
    findNext();
    showTimeline();
    return true;
}

bool CatchUpPlayback::holdsRecovery() const { return m_active && (m_checking || m_unavailable || m_ended); }

void CatchUpPlayback::findNext()
{
    m_next.reset();
    FullGuide *guide = m_context.services().fullGuide;
    if (!guide)
        return;
    // The window starts a minute before this programme's end and spans 24 h. Among the listings,
    // in the order the guide returns them, the first that starts after this programme began and no
    // later than now is taken; if none qualifies, m_next stays empty and nothing is offered.
    const qint64 from = m_programme.endMs - 60 * 1000;
    for (const GuideListing &listing : guide->listings(m_channel.streamId, from, from + 24LL * 3600 * 1000)) {
        // The first programme that starts at (or about) the end of this one
        // and has begun: a future one cannot be played yet.
        if (listing.startMs >= from && listing.startMs > m_programme.startMs
            && listing.startMs <= m_wallClockMs()) {
            m_next = CatchUpProgramme{listing.title, listing.startMs, listing.endMs};
            return;
        }
    }
}

void CatchUpPlayback::checkFailedOpen()
{
    CatchUpStatusCheck *check = m_context.services().catchUpCheck;
    // Without a status service, a failed open goes straight to the supervisor's retry.
    if (!check) {
        m_supervisor.retryAfterFailure();
        return;
    }
    m_checking = true;
    // The address checked is the one that failed: the fallback, once it has been switched to.
    const QString url = m_onFallback ? m_address.fallbackUrl : m_address.url;
    // The supervisor's stream headers are sent with the check, converted to UTF-8 pairs.
    QMap<QString, QString> headers = StreamSupervisor::streamHttpHeaders();
    CatchUpStatusCheck::Headers sent;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        sent.append({it.key().toUtf8(), it.value().toUtf8()});
    check->check(url, m_onFallback, this, [this](CatchUpStatusCheck::Verdict verdict) {
        m_checking = false;
        // The verdict may arrive after end or unmount, and is then dropped; m_checking is cleared
        // either way.
        if (!m_active || !m_context.mounted())
            return;
        switch (verdict) {
        case CatchUpStatusCheck::Verdict::TryFallback:
            // The fallback is tried once, and only when one was built. Storing it as the last
            // playing address makes later reopens use it too. A second TryFallback, or no fallback
            // at all, falls through to unavailable.
            if (!m_onFallback && !m_address.fallbackUrl.isEmpty()) {
                m_onFallback = true;
                log(QStringLiteral("🔄 El archivo no respondió en /timeshift/: se prueba timeshift.php"));
                m_supervisor.setLastPlayingUrl(m_address.fallbackUrl);
                m_supervisor.reopen(m_address.fallbackUrl);
                return;
            }
            [[fallthrough]];
        case CatchUpStatusCheck::Verdict::NoLongerAvailable:
            m_unavailable = true;
            log(QStringLiteral("❌ ") + unavailableText());
            // The player is stopped, and m_unavailable, which holdsRecovery reports, leaves the
            // view on the unavailable text.
            if (MediaPlayer *player = m_supervisor.player())
                player->stop();
            emit changed();
            m_context.refresh();
            return;
        case CatchUpStatusCheck::Verdict::Other:
            // Any other verdict is handled as an ordinary failure and retried by the supervisor.
            m_supervisor.retryAfterFailure();
            return;
        }
    }, sent);
}

} // namespace orvo
