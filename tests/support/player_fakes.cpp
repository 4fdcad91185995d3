/*
 * Test doubles for the player, window and Cast services, each logging what it is asked in public
 * lists that tests read. FakeMediaPlayer goes silent once released: every recorder and setter
 * checks m_released first. Its setters change the state and only then emit, and only on a real
 * change. FakeCastSender answers commands at once, or parks the callbacks for a later answerStart
 * or completeLoads. Each media-status push goes through setMediaStatus, so listeners hear it.
 */
#include "support/player_fakes.h"

#include <utility>

namespace orvo::test {

// --- FakeMediaPlayer ----------------------------------------------------------

NativePropertyResult FakeMediaPlayer::setNativeProperty(const QString &name, const QString &value)
{
    using Status = NativePropertyResult::Status;
    // A released player and a propertyHook that returns false both answer as having no instance.
    // The hook runs before the rejects check, so it can fail a name that rejects would refuse.
    if (m_released)
        return {Status::NoInstance, -3, {}};
    if (propertyHook && !propertyHook(name, value))
        return {Status::NoInstance, -3, {}};
    if (rejects.contains(name))
        return {Status::Rejected, -8, QStringLiteral("property not found")};
    // Only applied properties are recorded, so a rejected name never shows up in properties.
    properties.append({name, value});
    return {Status::Applied, 0, {}};
}

// The play flag is only recorded here; the playing state changes only when the test calls
// startPlayback.
void FakeMediaPlayer::open(const QString &url, const QMap<QString, QString> &headers, bool play)
{
    if (m_released)
        return;
    opens.append({url, headers, play});
    calls.append(QStringLiteral("open ") + url);
    // The playlist holds just the latest URL, never a history.
    m_playlist = {url};
    // A new open is not playback, and clears the end of the previous media.
    setPlaying(false);
    // Each setter emits only on a change, so an open while idle and not completed emits nothing.
    setCompleted(false);
}

void FakeMediaPlayer::play()
{
    if (m_released)
        return;
    // Like open, play only records the call; it leaves the playing flag alone.
    calls.append(QStringLiteral("play"));
}

void FakeMediaPlayer::pause()
{
    if (m_released)
        return;
    calls.append(QStringLiteral("pause"));
    setPlaying(false);
}

void FakeMediaPlayer::stop()
{
    if (m_released)
        return;
    calls.append(QStringLiteral("stop"));
    setPlaying(false);
}

void FakeMediaPlayer::setVolume(int volume0to100)
{
    if (!m_released)
        calls.append(QStringLiteral("volume %1").arg(volume0to100));
}

void FakeMediaPlayer::selectAudioTrack(const QString &id)
{
    if (!m_released)
        calls.append(QStringLiteral("audio ") + id);
}

void FakeMediaPlayer::selectSubtitleTrack(const QString &id)
{
    if (!m_released)
        calls.append(QStringLiteral("subtitle ") + id);
}

void FakeMediaPlayer::release()
{
    // Counted before the released check, so a repeated release still raises releaseCount but
    // records "release" only once.
    ++releaseCount;
    if (m_released)
        return;
    calls.append(QStringLiteral("release"));
    m_released = true;
    // Written directly rather than through setPlaying, so releasing while playing emits no
    // playingChanged.
    m_playing = false;
}

void FakeMediaPlayer::startPlayback() { setPlaying(true); }

void FakeMediaPlayer::setPlaying(bool playing)
{
    // The state is written before the signal, so a listener that reads isPlaying sees the new
    // value.
    if (m_released || m_playing == playing)
        return;
    m_playing = playing;
    emit playingChanged(playing);
}

void FakeMediaPlayer::setCompleted(bool completed)
{
    if (m_released || m_completed == completed)
        return;
    m_completed = completed;
    emit completedChanged(completed);
}

void FakeMediaPlayer::setBuffering(bool buffering)
{
    if (m_released || m_buffering == buffering)
        return;
    m_buffering = buffering;
    emit bufferingChanged(buffering);
}

void FakeMediaPlayer::cut()
{
    // The order matters: listeners see playing go false before completed goes true. After release,
    // both steps do nothing.
    setPlaying(false);
    setCompleted(true);
}

void FakeMediaPlayer::fail(const QString &message, PlayerError::Kind kind)
{
    if (!m_released)
        emit error(PlayerError{kind, message});
}

void FakeMediaPlayer::emitTracks(const QVariantList &tracks)
{
    if (!m_released)
        emit tracksChanged(tracks);
}

QStringList FakeMediaPlayer::openedUrls() const
{
    QStringList out;
    for (const Open &o : opens)
        out.append(o.url);
    return out;
}

// --- FakeWindowManager --------------------------------------------------------

void FakeWindowManager::record(const QString &call) const
{
    // The call is listed before the throw. For example, with failOn "setFullScreen(true)",
    // setFullScreen(true) appears in calls and throws, and fullScreen stays as it was because the
    // assignment after record never runs.
    calls.append(call);
    if (!failOn.isEmpty() && call == failOn)
        throw WindowManagerError("fallo simulado en " + call.toStdString());
}

bool FakeWindowManager::isFullScreen() const
{
    record(QStringLiteral("isFullScreen"));
    return fullScreen;
}

void FakeWindowManager::setFullScreen(bool on)
{
    record(QStringLiteral("setFullScreen(%1)").arg(on ? QStringLiteral("true") : QStringLiteral("false")));
    fullScreen = on;
}

bool FakeWindowManager::isMaximized() const
{
    record(QStringLiteral("isMaximized"));
    return maximized;
}

void FakeWindowManager::restoreFromMaximized()
{
    record(QStringLiteral("restoreFromMaximized"));
    maximized = false;
}

void FakeWindowManager::setSize(QSize logical)
{
    record(QStringLiteral("setSize(%1x%2)").arg(logical.width()).arg(logical.height()));
    size = logical;
}

void FakeWindowManager::center() { record(QStringLiteral("center")); }

// --- FakeCastSender -----------------------------------------------------------

CastResult FakeCastSender::resultOf(const QString &error)
{
    return error.isEmpty() ? CastResult::done() : CastResult{CastResult::Kind::Refused, error};
}

void FakeCastSender::startSession(const CastDevice &device, QObject *context, CastDone done)
{
    calls.append(QStringLiteral("startSession ") + device.friendlyName);
    // The device is kept so that a later answerStart can report a session on it.
    m_startDevice = device;
    switch (startAnswer) {
    case Answer::Never:
        m_pendingStart = Guarded<const CastResult &>(context, std::move(done));
        return;
    case Answer::Fail:
        // Fail answers at once and reports no session; with a null context or an empty done it
        // answers nothing.
        if (context && done)
            done(resultOf(startError));
        return;
    case Answer::Succeed:
        // Succeed goes through the same parked slot as Never, so both paths share answerStart's
        // order: the session first, then the result.
        m_pendingStart = Guarded<const CastResult &>(context, std::move(done));
        answerStart();
        return;
    }
}

void FakeCastSender::answerStart(const QString &error)
{
    // The slot is emptied before the callback runs, so a start made from inside done parks its own
    // callback without being overwritten.
    const Guarded<const CastResult &> done = std::exchange(m_pendingStart, {});
    if (error.isEmpty()) {
        CastSession s;
        s.state = CastConnectionState::Connected;
        s.device = m_startDevice;
        // The connected session is reported before done runs, so the callback already sees it
        // through currentSession.
        setSession(s);
    }
    done(resultOf(error));
}

void FakeCastSender::endReported(QObject *context, CastDone done)
{
    // With endAnswers false, the session keeps its state and no callback ever runs.
    if (!endAnswers)
        return;
    if (session) {
        // The current session is copied with only its state changed, so the device stays the same;
        // with no session, only the callback runs.
        CastSession s = *session;
        s.state = CastConnectionState::Disconnected;
        setSession(s);
    }
    if (context && done)
        done(CastResult::done());
}

void FakeCastSender::endSession(QObject *context, CastDone done)
{
    calls.append(QStringLiteral("endSession"));
    endReported(context, std::move(done));
}

void FakeCastSender::endSessionAndStopCasting(QObject *context, CastDone done)
{
    calls.append(QStringLiteral("endSessionAndStopCasting"));
    endReported(context, std::move(done));
}

void FakeCastSender::loadMedia(const CastMediaInfo &info, QObject *context, CastDone done)
{
    calls.append(QStringLiteral("load ") + info.contentId);
    loads.append(info);
    // A deferred load keeps its context with the callback. An immediate one calls done directly
    // and never consults the context.
    if (deferLoads) {
        m_pending.append(Guarded<const CastResult &>(context, std::move(done)));
        return;
    }
    report(loadError, CastPlayerState::Playing);
    if (done)
        done(resultOf(loadError));
}

void FakeCastSender::report(const QString &error, CastPlayerState state, const QString &idleReason)
{
    // A refused command leaves the media status alone; a successful one moves it only when
    // reportsCommands is set.
    if (reportsCommands && error.isEmpty())
        setPlayerState(state, idleReason);
}

void FakeCastSender::play(QObject *, CastDone done)
{
    calls.append(QStringLiteral("play"));
    report(commandError, CastPlayerState::Playing);
    if (done)
        done(resultOf(commandError));
}

void FakeCastSender::pause(QObject *, CastDone done)
{
    calls.append(QStringLiteral("pause"));
    report(commandError, CastPlayerState::Paused);
    if (done)
        done(resultOf(commandError));
}

void FakeCastSender::stopMedia(QObject *, CastDone done)
{
    calls.append(QStringLiteral("stopMedia"));
    report(commandError, CastPlayerState::Idle, QStringLiteral("CANCELLED"));
    if (done)
        done(resultOf(commandError));
}

void FakeCastSender::setDevices(const QList<CastDevice> &devices)
{
    deviceList = devices;
    // Unlike the media player's setters, the Cast pushes emit on every call, even when the value
    // has not changed.
    emit devicesChanged(deviceList);
}

void FakeCastSender::setPlayerState(CastPlayerState state, const QString &idleReason)
{
    setMediaStatus(CastMediaStatus{state, idleReason});
}

void FakeCastSender::setSession(std::optional<CastSession> s)
{
    session = std::move(s);
    emit sessionChanged(session);
}

void FakeCastSender::setConnected(bool connected)
{
    CastSession s;
    s.state = connected ? CastConnectionState::Connected : CastConnectionState::Disconnected;
    // A fresh session with a fixed device name replaces any device set earlier.
    s.device.friendlyName = QStringLiteral("Salón");
    setSession(s);
}

void FakeCastSender::setMediaStatus(std::optional<CastMediaStatus> s)
{
    status = std::move(s);
    emit mediaStatusChanged(status);
}

void FakeCastSender::completeLoads()
{
    // All parked loads are taken at once, so a load made from inside a callback waits for the next
    // completeLoads. Each answer uses loadError as it stands now, not as it was at load time.
    const QList<Guarded<const CastResult &>> pending = std::exchange(m_pending, {});
    for (const Guarded<const CastResult &> &p : pending)
        p(resultOf(loadError));
}

const QList<QPair<QString, QString>> &expectedEngineProperties()
{
    // The list is built once, on the first call. Some names repeat (cache, stream-buffer-size),
    // and each entry is kept in its place in the order.
    static const QList<QPair<QString, QString>> properties = {
        {"hwdec", "auto-safe"},
        {"autosync", "30"},
        {"video-sync", "audio"},
        {"framedrop", "vo"},
        {"profile", "low-latency"},
        {"cache", "yes"},
        {"cache-secs", "2"},
        {"stream-buffer-size", "4m"},
        {"vd-lavc-threads", "2"},
        {"network-timeout", "30"},
        {"stream-buffer-size", "10MiB"},
        {"cache", "yes"},
        {"demuxer-max-bytes", "16777216"},
        {"demuxer-max-back-bytes", "1048576"},
        {"demuxer-readahead-secs", "10"},
        {"tls-verify", "yes"},
        {"user-agent", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                       "Gecko) Version/17.4 Mobile/15E148 Safari/604.1"},
        {"buffer-size", "10M"},
    };
    return properties;
}

} // namespace orvo::test
