/*
 * Turns a failed stream open into a decision and keeps the error view's state. diagnose asks the
 * diagnostics service once for the address's status, logs it, and hands the failure rules'
 * decision to the callback; without the service or an address it decides on the history alone.
 * showError fills the error texts, asks for the account's connections when the cause is the
 * connection limit, and for a network cause starts a reachability watcher whose restored signal
 * becomes networkBack. Pending answers are tied to owned context objects that clearError and stop
 * reset; stop also ends the wake detector that start creates once.
 */
#include "features/player/presentation/screens/player_screen/stream_recovery.h"

#include "core/platform/log.h"
#include "core/platform/reachability_watcher.h"
#include "core/platform/wake_detector.h"
#include "features/player/presentation/screens/player_screen/player_screen_context.h"
#include "portal/stream/stream_diagnostics.h"

namespace orvo {
namespace {

// An unreachable status shows its clipped cause; any other shows its HTTP code, marked when the
// connection limit was hit.
QString statusForLog(const StreamStatus &status)
{
    if (status.kind == StreamStatus::Kind::Unreachable)
        return QStringLiteral("sin respuesta (%1)").arg(clipForLog(status.cause));
    return status.connectionLimit ? QStringLiteral("HTTP %1, límite de conexiones").arg(status.httpStatus)
                                  : QStringLiteral("HTTP %1").arg(status.httpStatus);
}

} // namespace

StreamRecovery::StreamRecovery(PlayerScreenContext &context, QObject *parent) : QObject(parent), m_context(context) {}

StreamRecovery::~StreamRecovery() = default;

void StreamRecovery::diagnose(const QString &address, const QMap<QString, QString> &headers,
                              const StreamFailureHistory &history,
                              std::function<void(const StreamFailureDecision &)> decided)
{
    StreamDiagnostics *diagnostics = m_context.services().diagnostics;
    if (!diagnostics || address.isEmpty()) {
        // Decided with an empty status, so the rules see only the retry count and whether the
        // limit retry was made.
        decided(decideAfterFailure({}, history));
        return;
    }
    // Once per failed open: a diagnosis still under way is dropped.
    m_diagnosis = std::make_unique<QObject>();
    diagnostics->checkStatus(address, headers, m_diagnosis.get(),
                             [this, address, history, decided = std::move(decided)](StreamStatus status) {
                                 m_diagnosis.reset();
                                 // An Unknown status is not logged but still goes to the rules.
                                 if (status.kind != StreamStatus::Kind::Unknown)
                                     log(QStringLiteral("❌ ESTADO DEL CANAL: %1 (%2)")
                                             .arg(statusForLog(status), clipForLog(address)));
                                 decided(decideAfterFailure(status, history));
                             });
}

void StreamRecovery::showError(const StreamFailureDecision &decision, const QString &address)
{
    m_hasError = true;
    m_errorMessage = connectionErrorTitle();
    m_errorDetail = decision.detail;
    // Emptied so that connections from an earlier error never show under this one; the query fills
    // it in later.
    m_errorConnections.clear();
    if (decision.cause == StreamFailureDecision::Cause::ConnectionLimit)
        answerConnections();
    if (decision.watchNetwork()) {
        StreamDiagnostics *diagnostics = m_context.services().diagnostics;
        Scheduler *scheduler = m_context.services().scheduler;
        if (diagnostics && scheduler && !address.isEmpty()) {
            // Replaces any earlier watcher, so only one probes the address at a time.
            stopWatchingNetwork();
            m_network = std::make_unique<ReachabilityWatcher>(
                *scheduler, m_context.services().reachability,
                [diagnostics, address](QObject *context, std::function<void(bool)> answered) {
                    diagnostics->probeServer(address, context, std::move(answered));
                });
            connect(m_network.get(), &ReachabilityWatcher::restored, this, [this] {
                log(QStringLiteral("🔄 El portal responde de nuevo: reabriendo el canal"));
                emit networkBack();
            });
            m_network->start();
        }
    }
}

void StreamRecovery::answerConnections()
{
    StreamDiagnostics *diagnostics = m_context.services().diagnostics;
    if (!diagnostics)
        return;
    // Asked now rather than taken from the login: the count is the
    // provider's current one.
    m_connectionsQuery = std::make_unique<QObject>();
    diagnostics->accountConnections(m_connectionsQuery.get(), [this](std::optional<AccountConnections> counts) {
        m_connectionsQuery.reset();
        // An answer that arrives after clearError, or that carries no counts, leaves the view as
        // it is.
        if (!m_hasError || !counts)
            return;
        m_errorConnections = connectionsText(*counts);
        emit errorChanged();
    });
}

void StreamRecovery::clearError()
{
    m_hasError = false;
    m_errorMessage.clear();
    m_errorDetail.clear();
    m_errorConnections.clear();
    m_connectionsQuery.reset();
    stopWatchingNetwork();
}

void StreamRecovery::stopWatchingNetwork()
{
    if (!m_network)
        return;
    // It may be the one reporting the network back right now.
    m_network->stop();
    // Freed only once control is back in the event loop, so a restored signal being emitted does
    // not go on inside a deleted watcher.
    m_network.release()->deleteLater();
}

bool StreamRecovery::waitingForNetwork() const { return m_network && m_network->isWatching(); }

void StreamRecovery::start()
{
    Scheduler *scheduler = m_context.services().scheduler;
    // A second start while the detector exists does nothing; without a scheduler no wake is
    // watched.
    if (!scheduler || m_wake)
        return;
    m_wake = std::make_unique<WakeDetector>(*scheduler);
    connect(m_wake.get(), &WakeDetector::woke, this, &StreamRecovery::wokeUp);
    m_wake->start();
}

void StreamRecovery::logWake(qint64 sleptMs)
{
    // Whole seconds, truncated: 2999 ms is logged as 2 s.
    log(QStringLiteral("🔄 El equipo despertó de la suspensión (%1 s): reabriendo el canal").arg(sleptMs / 1000));
}

void StreamRecovery::stop()
{
    // Unlike clearError, leaves the error texts as they are.
    m_wake.reset();
    stopWatchingNetwork();
    m_diagnosis.reset();
    m_connectionsQuery.reset();
}

} // namespace orvo
