/*
 * Turns session requests into Cast protocol steps over one CastChannel and turns the receiver's
 * JSON replies back into session and media status. Receivers come from the static list and from
 * discovery; m_known keeps every endpoint by id, so startSession needs only a device id. A session
 * moves through m_phase from Connecting (channel opening) to Launching (LAUNCH sent) to Connected
 * (our app's transport joined) and then back to Idle, passing through Ending when it is closed.
 * Play, pause and stop wait in m_pending by request id until a MEDIA_STATUS or failure with that
 * id, a timer, or the end of the session answers them. endNow is the single teardown path: it
 * clears the session state and answers everything still owed.
 */
#include "features/player/data/cast/cast_v2_sender.h"

#include "core/platform/log.h"
#include "core/platform/guarded.h"

#include <limits>

namespace orvo {

namespace {

using json = nlohmann::json;

using Kind = CastResult::Kind;

// Answers `done` on a later turn of the event loop, unless `context` is gone.
void answerLater(QObject *context, const CastDone &done, const CastResult &result)
{
    // runLater already drops the call when `context` is gone; the extra test covers a CastDone
    // that was passed empty.
    runLater(context, [done, result] {
        if (done)
            done(result);
    });
}

// The text at `key`, or empty when it is missing or not a text.
QString textAt(const json &object, const char *key)
{
    // A payload entry that is an array, a number or null yields an empty text rather than throwing
    // on find.
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The integer at `key` (a whole JSON number in range).
std::optional<qint64> integerAt(const json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // Fractions never pass: 2.5, and even 3.0 stored as a float, give nothing.
    if (it->is_number_integer())
        return it->get<qint64>();
    // Unsigned values are taken only up to the qint64 maximum, so a larger one gives nothing
    // instead of turning negative.
    if (it->is_number_unsigned() && it->get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
        return qint64(it->get<quint64>());
    return std::nullopt;
}

// A request id as ours are: a positive int; anything else matches none.
std::optional<int> requestIdOf(const json &payload)
{
    // Our ids come from nextRequestId, starting at 1, so 0, -4 or 2147483648 can match no request
    // and give nothing.
    const auto id = integerAt(payload, "requestId");
    if (!id || *id <= 0 || *id > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*id);
}

CastPlayerState playerStateFrom(const QString &text)
{
    if (text == QLatin1String("IDLE"))
        return CastPlayerState::Idle;
    if (text == QLatin1String("PLAYING"))
        return CastPlayerState::Playing;
    if (text == QLatin1String("PAUSED"))
        return CastPlayerState::Paused;
    if (text == QLatin1String("BUFFERING"))
        return CastPlayerState::Buffering;
    if (text == QLatin1String("LOADING"))
        return CastPlayerState::Loading;
    return CastPlayerState::Unknown;
}

// Only the player state and the idle reason count, so a status repeating both emits no
// mediaStatusChanged; two absent statuses are equal and an absent one never equals a present one.
bool sameStatus(const std::optional<CastMediaStatus> &a, const std::optional<CastMediaStatus> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->playerState == b->playerState && a->idleReason == b->idleReason;
}

CastConnectionState connectionStateOf(int phase)
{
    // Idle, Connecting, Launching, Connected, Ending
    static const CastConnectionState states[] = {CastConnectionState::Disconnected, CastConnectionState::Connecting,
                                                 CastConnectionState::Connecting, CastConnectionState::Connected,
                                                 CastConnectionState::Disconnecting};
    // The index is the Phase value, so this table must stay in the enum's order; Connecting and
    // Launching both map to Connecting.
    return states[phase];
}

} // namespace

CastV2Sender::CastV2Sender(Scheduler &scheduler, std::unique_ptr<CastDiscovery> discovery,
                           QList<CastReceiverEndpoint> staticReceivers, CastSenderTiming timing, QObject *parent)
    : CastSender(parent), m_scheduler(scheduler), m_discovery(std::move(discovery)),
      m_static(std::move(staticReceivers)), m_timing(timing)
{
    // Static receivers are known from the start, so startSession accepts their ids even before
    // startDiscovery lists them.
    for (const CastReceiverEndpoint &receiver : m_static)
        m_known.insert(receiver.device.id, receiver);
    if (m_discovery) {
        connect(m_discovery.get(), &CastDiscovery::found, this, &CastV2Sender::onFound);
        connect(m_discovery.get(), &CastDiscovery::lost, this, &CastV2Sender::onLost);
    }
}

// No pending completion is called here; only the timers are cancelled, so none of them fires into
// a destroyed sender.
CastV2Sender::~CastV2Sender()
{
    // Completions still owed are dropped with the sender; the receiver is
    // told the connection closes.
    for (auto &[id, pending] : m_pending)
        m_scheduler.cancel(pending.timer);
    m_scheduler.cancel(m_startTimer);
    m_scheduler.cancel(m_stopTimer);
    if (m_channel) {
        // Disconnecting first keeps the channel's ended signal, which close may raise, from
        // reaching onChannelEnded while the sender is being destroyed.
        m_channel->disconnect(this);
        m_channel->close();
        delete m_channel;
    }
}

std::unique_ptr<CastV2Sender> CastV2Sender::createDefault(Scheduler &scheduler)
{
    // Unreadable entries of the variable are logged and skipped; the readable ones are still used.
    QStringList errors;
    const QList<CastReceiverEndpoint> receivers =
        parseCastReceiverList(qEnvironmentVariable(kCastReceiversVariable), &errors);
    for (const QString &error : std::as_const(errors))
        log(QStringLiteral("[CAST] %1: entrada ignorada %2").arg(QLatin1String(kCastReceiversVariable), error));
    return std::make_unique<CastV2Sender>(scheduler, createPlatformCastDiscovery(), receivers);
}

// --- Receivers ---------------------------------------------------------------

void CastV2Sender::startDiscovery()
{
    // The static receivers are published once, on the first start; later starts only restart
    // discovery.
    if (!m_staticListed && !m_static.isEmpty()) {
        m_staticListed = true;
        publishDevices();
    }
    if (m_discovery)
        m_discovery->start();
}

void CastV2Sender::stopDiscovery()
{
    if (m_discovery)
        m_discovery->stop();
}

QList<CastDevice> CastV2Sender::devices() const
{
    QList<CastDevice> list;
    // Static receivers come first and only once startDiscovery has listed them, then discovered
    // ones in the order they were found.
    if (m_staticListed) {
        for (const CastReceiverEndpoint &receiver : m_static)
            list.append(receiver.device);
    }
    for (const CastReceiverEndpoint &receiver : m_found)
        list.append(receiver.device);
    return list;
}

void CastV2Sender::onFound(const CastReceiverEndpoint &receiver)
{
    // m_known always takes the newest endpoint, so a later session uses the latest host and port
    // even when nothing visible changed.
    m_known.insert(receiver.device.id, receiver);
    for (CastReceiverEndpoint &listed : m_found) {
        if (listed.device.id != receiver.device.id)
            continue;
        // Only a change the user can see (name or model) republishes; a new address alone updates
        // the entry silently.
        const bool shown = listed.device.friendlyName != receiver.device.friendlyName
                           || listed.device.modelName != receiver.device.modelName;
        listed = receiver;
        if (shown)
            publishDevices();
        return;
    }
    m_found.append(receiver);
    publishDevices();
}

void CastV2Sender::onLost(const QString &id)
{
    // The receiver leaves the list but stays in m_known, so its id can still start a session.
    const auto removed = m_found.removeIf([&id](const CastReceiverEndpoint &r) { return r.device.id == id; });
    if (removed)
        publishDevices();
}

void CastV2Sender::publishDevices()
{
    emit devicesChanged(devices());
}

// --- Session -----------------------------------------------------------------

void CastV2Sender::startSession(const CastDevice &device, QObject *context, CastDone done)
{
    const auto known = m_known.constFind(device.id);
    if (known == m_known.cend()) {
        answerLater(context, done, castFailure(Kind::UnknownReceiver));
        return;
    }
    // Asking again for the receiver already connected answers success without touching the
    // session.
    if (m_phase == Phase::Connected && m_target.device.id == device.id) {
        answerLater(context, done, CastResult::done());
        return;
    }
    // Any other current session is ended first, which answers its own pending calls and start with
    // failures.
    if (m_phase != Phase::Idle)
        endNow(QStringLiteral("se pidió otra sesión"));

    m_target = *known;
    // The serial lets the start timer below tell whether it still belongs to this session; a timer
    // from an earlier attempt finds a different serial and does nothing.
    ++m_sessionSerial;
    m_startDone = Guarded<const CastResult &>(context, std::move(done));
    log(QStringLiteral("[CAST] Conectando con %1 (%2:%3)...")
            .arg(castPrintable(m_target.device.friendlyName), castPrintable(m_target.host))
            .arg(m_target.port));

    m_channel = new CastChannel(m_scheduler, QString::fromLatin1(kSenderId), m_timing.channel, this);
    connect(m_channel, &CastChannel::opened, this, &CastV2Sender::onChannelOpened);
    connect(m_channel, &CastChannel::received, this, &CastV2Sender::onChannelMessage);
    connect(m_channel, &CastChannel::ended, this, &CastV2Sender::onChannelEnded);
    const quint64 serial = m_sessionSerial;
    // When the launch is not confirmed within sessionStartLimitMs (25 s by default), the attempt
    // ends and finishStart answers ConnectFailed through endNow.
    m_startTimer = m_scheduler.singleShot(m_timing.sessionStartLimitMs, this, [this, serial] {
        m_startTimer = 0;
        if (serial == m_sessionSerial && (m_phase == Phase::Connecting || m_phase == Phase::Launching))
            endNow(QStringLiteral("el receptor no abrió el reproductor a tiempo"));
    });
    setPhase(Phase::Connecting);
    // setPhase emits sessionChanged, and a listener may react by ending the session, which clears
    // m_channel and sets Idle; the channel is opened only if this attempt is still connecting.
    if (m_channel && m_phase == Phase::Connecting)
        m_channel->open(m_target.host, m_target.port);
}

void CastV2Sender::onChannelOpened()
{
    if (m_phase != Phase::Connecting)
        return;
    // The id is kept so a LAUNCH_ERROR can be matched to this launch and not to some other
    // request.
    m_launchRequestId = nextRequestId();
    const json launch = {{"type", "LAUNCH"}, {"requestId", m_launchRequestId}, {"appId", kDefaultMediaReceiverAppId}};
    if (!m_channel->send(QString::fromLatin1(castns::kPlatform), castns::kReceiver, launch)) {
        endNow(QStringLiteral("no se pudo pedir el reproductor"));
        return;
    }
    // setPhase is skipped because Launching maps to the same Connecting state and would emit
    // nothing anyway.
    m_phase = Phase::Launching; // still "connecting" for the callers
}

void CastV2Sender::onChannelMessage(const QString &source, const QString &nameSpace, const json &payload)
{
    const QString type = textAt(payload, "type");
    // The transport id is read once, so every check in this call compares against the same value.
    const QString transport = m_transportId;
    if (nameSpace == QLatin1String(castns::kConnection)) {
        // CLOSE from the platform or from our application's transport ends the session; from any
        // other source it is dropped.
        if (type == QLatin1String("CLOSE")
            && (source == QLatin1String(castns::kPlatform) || (!transport.isEmpty() && source == transport)))
            endNow(QStringLiteral("el receptor cerró la sesión"));
        return;
    }
    if (nameSpace == QLatin1String(castns::kReceiver)) {
        if (type == QLatin1String("RECEIVER_STATUS")) {
            onReceiverStatus(payload);
        } else if (type == QLatin1String("LAUNCH_ERROR")) {
            // An error is taken only while launching and only for our LAUNCH request id.
            if (m_phase == Phase::Launching && requestIdOf(payload) == m_launchRequestId)
                endNow(QStringLiteral("el receptor no pudo abrir el reproductor (%1)").arg(castPrintable(textAt(payload, "reason"), 40)));
        } else if (type == QLatin1String("INVALID_REQUEST")) {
            // A refused request on the receiver namespace fails the pending command with that id,
            // if one waits.
            if (const auto id = requestIdOf(payload))
                completePending(*id, castFailure(Kind::Refused));
        } else if (m_channel) {
            m_channel->noteIgnored(QStringLiteral("tipo desconocido ") + castPrintable(type, 40));
        }
        return;
    }
    if (nameSpace == QLatin1String(castns::kMedia)) {
        // Media messages count only from our application's transport; before it is known (empty
        // id) they are all dropped.
        if (transport.isEmpty() || source != transport)
            return;
        if (type == QLatin1String("MEDIA_STATUS"))
            onMediaStatus(payload);
        else if (type == QLatin1String("LOAD_FAILED") || type == QLatin1String("LOAD_CANCELLED")
                 || type == QLatin1String("INVALID_REQUEST") || type == QLatin1String("INVALID_PLAYER_STATE"))
            onMediaFailure(type, payload);
        else if (m_channel)
            m_channel->noteIgnored(QStringLiteral("tipo desconocido ") + castPrintable(type, 40));
        return;
    }
    if (m_channel)
        m_channel->noteIgnored(QStringLiteral("espacio de nombres desconocido"));
}

void CastV2Sender::onReceiverStatus(const json &payload)
{
    // Our application, if the receiver still runs it. A status that cannot
    // be read says nothing either way; one without applications says that
    // none runs.
    const auto status = payload.find("status");
    // An unreadable status is noted and changes nothing, so a malformed message cannot end a
    // connected session.
    if (status == payload.end() || !status->is_object()) {
        if (m_channel)
            m_channel->noteIgnored(QStringLiteral("estado del receptor ilegible"));
        return;
    }
    const auto apps = status->find("applications");
    if (apps != status->end() && !apps->is_array()) {
        if (m_channel)
            m_channel->noteIgnored(QStringLiteral("lista de aplicaciones ilegible"));
        return;
    }
    QString appSessionId, transportId;
    bool ours = false;
    // While launching, the first default media receiver app with both ids is taken as ours;
    // afterwards only the app whose session id we stored counts.
    if (apps != status->end()) {
        for (const json &app : *apps) {
            if (textAt(app, "appId") != QLatin1String(kDefaultMediaReceiverAppId))
                continue;
            const QString sessionId = textAt(app, "sessionId");
            const QString transport = textAt(app, "transportId");
            if (sessionId.isEmpty() || transport.isEmpty())
                continue;
            if (m_phase == Phase::Launching || sessionId == m_appSessionId) {
                appSessionId = sessionId;
                transportId = transport;
                ours = true;
                break;
            }
        }
    }
    const std::optional<int> requestId = requestIdOf(payload);

    switch (m_phase) {
    case Phase::Launching:
        if (!ours)
            return; // still starting
        // The transport is joined and the current media status asked for before Connected is
        // announced, so m_mediaSessionId can be filled from the answer.
        m_appSessionId = appSessionId;
        m_transportId = transportId;
        m_channel->connectTo(m_transportId);
        m_channel->send(m_transportId, castns::kMedia, json{{"type", "GET_STATUS"}, {"requestId", nextRequestId()}});
        log(QStringLiteral("[CAST] Sesión conectada con ") + castPrintable(m_target.device.friendlyName));
        m_scheduler.cancel(m_startTimer);
        m_startTimer = 0;
        setPhase(Phase::Connected);
        // The start timer is cancelled above, so this is the only answer the start gets on
        // success.
        finishStart(CastResult::done());
        return;
    case Phase::Connected:
        // A status without our app, including one with no applications list, means the receiver
        // closed the player.
        if (!ours)
            endNow(QStringLiteral("el receptor cerró el reproductor"));
        return;
    case Phase::Ending:
        // The stop counts as confirmed when our app is gone or when the status answers our STOP
        // request id.
        if (m_stopRequestId && (!ours || requestId == m_stopRequestId))
            finishStop(true);
        return;
    default:
        return;
    }
}

void CastV2Sender::onMediaStatus(const json &payload)
{
    const auto requestId = requestIdOf(payload);
    const auto it = payload.find("status");
    if (it != payload.end() && it->is_array()) {
        // An empty list means nothing plays: the media session id is forgotten, so commands get
        // NothingPlaying and a stop succeeds at once.
        if (it->empty()) {
            m_mediaSessionId.reset();
            setMediaStatus(std::nullopt);
        } else if (it->front().is_object() && it->front().contains("playerState") && it->front()["playerState"].is_string()) {
            const json &entry = it->front();
            if (const auto id = integerAt(entry, "mediaSessionId"))
                m_mediaSessionId = id;
            CastMediaStatus status;
            status.playerState = playerStateFrom(textAt(entry, "playerState"));
            status.idleReason = castPrintable(textAt(entry, "idleReason"), 40);
            setMediaStatus(status);
        } else if (m_channel) {
            m_channel->noteIgnored(QStringLiteral("estado del medio ilegible"));
        }
    } else if (m_channel) {
        m_channel->noteIgnored(QStringLiteral("estado del medio ilegible"));
    }
    // Any MEDIA_STATUS carrying a pending request's id answers that play, pause or stop with
    // success, whether or not its status could be read.
    if (requestId)
        completePending(*requestId, CastResult::done());
}

void CastV2Sender::onMediaFailure(const QString &type, const json &payload)
{
    const QString reason = castPrintable(textAt(payload, "reason"), 40);
    const auto requestId = requestIdOf(payload);
    if (requestId) {
        const auto pending = m_pending.find(*requestId);
        // Only commands wait in m_pending; loads are answered when sent, so their failures reach
        // the code below.
        if (pending != m_pending.end()) {
            // Stopping what is already gone is not a failure.
            if (pending->second.kind == Pending::Kind::Stop && reason == QLatin1String("INVALID_MEDIA_SESSION_ID"))
                completePending(*requestId, CastResult::done());
            else
                completePending(*requestId, castFailure(Kind::Refused, reason.isEmpty() ? type : reason));
            return;
        }
    }
    // Only the failure of the last LOAD says what the receiver shows now.
    if (type == QLatin1String("LOAD_FAILED") && requestId && m_lastLoadRequestId && *requestId == m_lastLoadRequestId) {
        // For example, a LOAD_FAILED answering request 7 after a later load was sent as 9 is
        // ignored; one answering 9 shows Idle with reason ERROR.
        log(QStringLiteral("[CAST] El receptor no pudo cargar el canal"));
        setMediaStatus(CastMediaStatus{CastPlayerState::Idle, QStringLiteral("ERROR")});
    }
}

void CastV2Sender::onChannelEnded(CastChannel::End why, const QString &detail)
{
    const QString reason = castPrintable(detail, 120);
    switch (why) {
    case CastChannel::End::ConnectFailed:
        endNow(QStringLiteral("no se pudo conectar: ") + reason);
        break;
    case CastChannel::End::HeartbeatLost:
    case CastChannel::End::BadFrame:
    case CastChannel::End::Closed:
        // While stopping, losing the channel means the STOP went unconfirmed, so the caller gets
        // NoAnswer instead of a plain end.
        if (m_phase == Phase::Ending)
            finishStop(false);
        else
            endNow(reason);
        break;
    }
}

void CastV2Sender::endSession(QObject *context, CastDone done)
{
    // There is nothing to end, or an end already runs; either way the caller gets NoSession.
    if (m_phase == Phase::Idle || m_phase == Phase::Ending) {
        answerLater(context, done, castFailure(Kind::NoSession));
        return;
    }
    log(QStringLiteral("[CAST] Cerrando la sesión..."));
    // A start still owed is answered Cancelled here; once the phase is Ending, endNow no longer
    // answers it ConnectFailed.
    if (m_phase == Phase::Connecting || m_phase == Phase::Launching)
        finishStart(castFailure(Kind::Cancelled));
    // Ending maps to Disconnecting, so listeners see Disconnecting and then Disconnected from
    // endNow.
    setPhase(Phase::Ending);
    endNow(QStringLiteral("cerrada por el usuario"));
    // The caller hears success even though the receiver is never asked to confirm; only
    // endSessionAndStopCasting waits for it.
    answerLater(context, done, CastResult::done());
}

void CastV2Sender::endSessionAndStopCasting(QObject *context, CastDone done)
{
    // Without a connected app there is nothing to stop on the receiver, so this becomes a plain
    // end.
    if (m_phase != Phase::Connected) {
        endSession(context, std::move(done));
        return;
    }
    log(QStringLiteral("[CAST] Cerrando la sesión y el reproductor del receptor..."));
    m_stopRequestId = nextRequestId();
    m_stopDone = Guarded<const CastResult &>(context, std::move(done));
    setPhase(Phase::Ending);
    const json stop = {{"type", "STOP"}, {"requestId", m_stopRequestId}, {"sessionId", m_appSessionId.toStdString()}};
    // A failed send ends at once with NoAnswer rather than waiting for the timer.
    if (!m_channel || !m_channel->send(QString::fromLatin1(castns::kPlatform), castns::kReceiver, stop)) {
        finishStop(false);
        return;
    }
    // With receiverStopLimitMs at 2500 by default, an unconfirmed stop ends the session within the
    // callers' 3 s.
    m_stopTimer = m_scheduler.singleShot(m_timing.receiverStopLimitMs, this, [this] {
        m_stopTimer = 0;
        if (m_phase == Phase::Ending) {
            log(QStringLiteral("[CAST] El receptor no confirmó el cierre del reproductor"));
            finishStop(false);
        }
    });
}

void CastV2Sender::finishStop(bool answered)
{
    m_scheduler.cancel(m_stopTimer);
    m_stopTimer = 0;
    // Zeroing the stop id before endNow keeps endNow from answering this stop a second time as
    // NoAnswer.
    m_stopRequestId = 0;
    // The completion is taken out before endNow so that its answer, success or NoAnswer, is chosen
    // here.
    const Guarded<const CastResult &> done = std::exchange(m_stopDone, {});
    endNow(answered ? QStringLiteral("reproductor cerrado") : QStringLiteral("cerrada sin confirmación del receptor"));
    done.later(answered ? CastResult::done() : castFailure(Kind::NoAnswer));
}

void CastV2Sender::endNow(const QString &reason)
{
    // Later calls after the first end are no-ops, so several end paths may meet safely.
    if (m_phase == Phase::Idle)
        return;
    log(QStringLiteral("[CAST] Sesión terminada: ") + reason);
    m_scheduler.cancel(m_startTimer);
    m_startTimer = 0;
    // The member is cleared first and the channel disconnected before close, so its ended signal
    // cannot call back into this method; deleteLater keeps it alive in case we are inside one of
    // its signals.
    if (m_channel) {
        CastChannel *channel = m_channel;
        m_channel = nullptr;
        channel->disconnect(this);
        channel->close();
        channel->deleteLater();
    }
    m_appSessionId.clear();
    m_transportId.clear();
    m_mediaSessionId.reset();
    // Forgetting the last load id keeps a late LOAD_FAILED from the old session from setting a
    // media status.
    m_lastLoadRequestId = 0;
    // Everything still owed is answered (on a later turn) before the
    // listeners hear of the end, so none of it is lost if one of them starts
    // another session.
    if (m_phase == Phase::Connecting || m_phase == Phase::Launching)
        finishStart(castFailure(Kind::ConnectFailed));
    // A STOP still waiting, on any path other than finishStop, is answered NoAnswer.
    if (m_stopRequestId) {
        m_scheduler.cancel(m_stopTimer);
        m_stopTimer = 0;
        m_stopRequestId = 0;
        std::exchange(m_stopDone, {}).later(castFailure(Kind::NoAnswer));
    }
    // Pending commands fail with SessionEnded; their timers are cancelled inside completePending.
    failAllPending(castFailure(Kind::SessionEnded));
    setMediaStatus(std::nullopt);
    // The media status is cleared before the session goes Idle, so listeners of the end already
    // see no media.
    setPhase(Phase::Idle);
}

void CastV2Sender::finishStart(const CastResult &result)
{
    // Taking the completion leaves m_startDone empty, so a start is answered at most once however
    // many paths reach here.
    std::exchange(m_startDone, {}).later(result);
}

void CastV2Sender::setPhase(Phase phase)
{
    // A session that was never announced counts as Disconnected for the comparison below.
    const CastConnectionState before = m_session ? m_session->state : CastConnectionState::Disconnected;
    const bool hadSession = m_session.has_value();
    m_phase = phase;
    const CastConnectionState now = connectionStateOf(int(phase));
    // Emits only when the mapped state changes: Connecting to Launching is Connecting to
    // Connecting and stays silent.
    if (hadSession && before == now)
        return;
    // Going Idle with no session ever announced emits nothing; after one ends, m_session stays as
    // Disconnected with the last target device.
    if (!hadSession && phase == Phase::Idle)
        return;
    m_session = CastSession{now, m_target.device};
    emit sessionChanged(m_session);
}

void CastV2Sender::setMediaStatus(const std::optional<CastMediaStatus> &status)
{
    if (sameStatus(m_mediaStatus, status))
        return;
    m_mediaStatus = status;
    emit mediaStatusChanged(m_mediaStatus);
}

// --- Media -------------------------------------------------------------------

void CastV2Sender::loadMedia(const CastMediaInfo &info, QObject *context, CastDone done)
{
    // Loads need a connected app and a live channel; otherwise NoSession.
    if (m_phase != Phase::Connected || !m_channel) {
        answerLater(context, done, castFailure(Kind::NoSession));
        return;
    }
    const qint64 now = m_scheduler.nowMs();
    const QString title = info.hasMetadata ? info.title : QString();
    // A repeat of the same load in the same session within identicalLoadWindowMs is answered
    // success without sending: with the 2000 ms default, a repeat after 1500 ms is skipped and one
    // after 2000 ms is sent.
    if (m_lastLoad.session == m_sessionSerial && m_lastLoad.contentId == info.contentId && m_lastLoad.title == title
        && m_lastLoad.hasMetadata == info.hasMetadata && now - m_lastLoad.atMs < m_timing.identicalLoadWindowMs) {
        log(QStringLiteral("[CAST] Carga repetida ignorada: el receptor ya la recibió"));
        answerLater(context, done, CastResult::done());
        return;
    }
    // contentUrl falls back to contentId when the URL is invalid, and streamType is sent in upper
    // case.
    json media = {
        {"contentId", info.contentId.toStdString()},
        {"contentUrl", (info.contentUrl.isValid() ? info.contentUrl.toString(QUrl::FullyEncoded) : info.contentId).toStdString()},
        {"streamType", info.streamType.toUpper().toStdString()},
        {"contentType", info.contentType.toStdString()},
    };
    if (info.hasMetadata) {
        // metadataType 1: a movie.
        media["metadata"] = {{"metadataType", 1},
                             {"title", info.title.toStdString()},
                             {"subtitle", info.subtitle.toStdString()},
                             {"releaseDate", info.releaseDate.toStdString()}};
    }
    // Request headers travel in customData; they are added only when there are any.
    if (!info.headers.isEmpty()) {
        json headers = json::object();
        for (auto it = info.headers.constBegin(); it != info.headers.constEnd(); ++it)
            headers[it.key().toStdString()] = it.value().toStdString();
        media["customData"] = {{"headers", headers}};
    }
    const int requestId = nextRequestId();
    const json load = {{"type", "LOAD"},
                       {"requestId", requestId},
                       {"sessionId", m_appSessionId.toStdString()},
                       {"media", media},
                       {"autoplay", true},
                       {"currentTime", 0}};
    // Success here means only that LOAD was sent; a later receiver failure shows up through
    // onMediaFailure as an Idle status.
    if (!m_channel->send(m_transportId, castns::kMedia, load)) {
        answerLater(context, done, castFailure(Kind::LoadNotSent));
        return;
    }
    // The repeat guard is armed only after a successful send, so a load that failed to send can be
    // retried at once.
    m_lastLoad = LastLoad{m_sessionSerial, info.contentId, title, info.hasMetadata, now};
    m_lastLoadRequestId = requestId;
    log(QStringLiteral("[CAST] LOAD enviado: ") + maskSecrets(info.contentId));
    // Loads never join m_pending; the caller is answered as soon as the request leaves.
    answerLater(context, done, CastResult::done());
}

void CastV2Sender::play(QObject *context, CastDone done)
{
    sendMediaCommand("PLAY", Pending::Kind::Command, context, std::move(done));
}

void CastV2Sender::pause(QObject *context, CastDone done)
{
    sendMediaCommand("PAUSE", Pending::Kind::Command, context, std::move(done));
}

void CastV2Sender::stopMedia(QObject *context, CastDone done)
{
    sendMediaCommand("STOP", Pending::Kind::Stop, context, std::move(done));
}

void CastV2Sender::sendMediaCommand(const char *type, Pending::Kind kind, QObject *context, CastDone done)
{
    if (m_phase != Phase::Connected || !m_channel) {
        answerLater(context, done, castFailure(Kind::NoSession));
        return;
    }
    if (!m_mediaSessionId) {
        // Nothing plays on the receiver: stopping it is already done.
        answerLater(context, done,
                    kind == Pending::Kind::Stop ? CastResult::done() : castFailure(Kind::NothingPlaying));
        return;
    }
    // Each command carries the media session id from the last MEDIA_STATUS and its own request id
    // to match the answer.
    const int requestId = nextRequestId();
    const json command = {{"type", type}, {"requestId", requestId}, {"mediaSessionId", *m_mediaSessionId}};
    if (!m_channel->send(m_transportId, castns::kMedia, command)) {
        answerLater(context, done, castFailure(Kind::CommandNotSent));
        return;
    }
    // The pending entry is recorded only after the send succeeded, so an unsent command never
    // waits.
    Pending pending{kind, Guarded<const CastResult &>(context, std::move(done)), 0};
    pending.timer = m_scheduler.singleShot(m_timing.commandAnswerLimitMs, this, [this, requestId] {
        const auto it = m_pending.find(requestId);
        // Zeroing the timer id first keeps completePending from cancelling the timer that is
        // firing now.
        if (it != m_pending.end())
            it->second.timer = 0;
        completePending(requestId, castFailure(Kind::NoAnswer));
    });
    // From here, a MEDIA_STATUS or failure with this id, the timer, or the end of the session
    // answers it, whichever comes first.
    m_pending.emplace(requestId, std::move(pending));
}

void CastV2Sender::completePending(int requestId, const CastResult &result)
{
    const auto it = m_pending.find(requestId);
    // Answers that arrive after a timeout or for unknown ids find nothing and are ignored.
    if (it == m_pending.end())
        return;
    // The entry is moved out and erased before answering, so each pending call is answered exactly
    // once.
    Pending pending = std::move(it->second);
    m_pending.erase(it);
    if (pending.timer)
        m_scheduler.cancel(pending.timer);
    pending.done.later(result);
}

void CastV2Sender::failAllPending(const CastResult &result)
{
    // Ids are gathered first because completePending erases entries and would break iteration over
    // the map.
    std::vector<int> ids;
    for (const auto &[id, pending] : m_pending)
        ids.push_back(id);
    for (const int id : ids)
        completePending(id, result);
}

} // namespace orvo
