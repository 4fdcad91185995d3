/*
 * Sorts a failed stream's status into a cause and picks a retry, the one limit retry or the error
 * view from the retries already made, and holds the error view's texts.
 */
#include "features/player/domain/stream_failure_rules.h"

namespace orvo {
namespace {

using Action = StreamFailureDecision::Action;
using Cause = StreamFailureDecision::Cause;

Cause causeOf(const StreamStatus &status)
{
    // Unknown and Unreachable decide alone; only an Answered status reaches the checks below.
    switch (status.kind) {
    case StreamStatus::Kind::Unknown:
        return Cause::Other;
    case StreamStatus::Kind::Unreachable:
        return Cause::Network;
    case StreamStatus::Kind::Answered:
        break;
    }
    // The limit flag is checked before the code, so a 403 that names the limit counts as
    // ConnectionLimit.
    if (status.connectionLimit)
        return Cause::ConnectionLimit;
    if (status.httpStatus == 401 || status.httpStatus == 403)
        return Cause::Rejected;
    if (status.httpStatus == 404)
        return Cause::NotFound;
    return Cause::Other;
}

} // namespace

StreamFailureDecision decideAfterFailure(const StreamStatus &status, const StreamFailureHistory &history)
{
    StreamFailureDecision decision;
    decision.cause = causeOf(status);
    // Network and Other keep this default of 3 usual-pace retries.
    int allowed = kMaxFailureRetries;
    switch (decision.cause) {
    case Cause::ConnectionLimit:
        // Retrying into a limit is what gets accounts blocked.
        if (!history.limitRetryMade) {
            decision.action = Action::LimitRetry;
            decision.delayMs = kLimitRetryDelayMs;
            return decision;
        }
        // With none allowed, retriesMade < 0 is false, so a second limit failure goes straight to
        // the error view.
        allowed = 0;
        break;
    case Cause::Rejected:
    case Cause::NotFound:
        allowed = kMaxRefusalRetries;
        break;
    case Cause::Network:
    case Cause::Other:
        break;
    }
    decision.retriesAllowed = allowed;
    // Rejected with retriesMade 0 retries after 2 s, and with 1 shows the error; Network shows it
    // once 3 retries were made.
    if (history.retriesMade < allowed) {
        decision.action = Action::Retry;
        decision.delayMs = kFailureRetryDelayMs;
        return decision;
    }
    decision.action = Action::ShowError;
    // Detail is set only on the ShowError path.
    decision.detail = failureDetail(decision.cause, status.httpStatus);
    return decision;
}

QString connectionErrorTitle() { return QStringLiteral("Error de conexión"); }

QString failureDetail(StreamFailureDecision::Cause cause, int httpStatus)
{
    switch (cause) {
    case Cause::Rejected:
        // Includes the code the provider answered, e.g. "HTTP 401".
        return QStringLiteral("El proveedor rechazó el canal (HTTP %1)").arg(httpStatus);
    case Cause::NotFound:
        return QStringLiteral("El canal no está disponible en el proveedor");
    case Cause::ConnectionLimit:
        return QStringLiteral("Límite de conexiones de tu cuenta alcanzado: cierra el canal en otro dispositivo o "
                              "espera unos segundos");
    case Cause::Network:
        return QStringLiteral("Sin conexión. Reintentaremos al volver la red.");
    case Cause::Other:
        break;
    }
    // Other has no detail, so the error view shows its title alone.
    return {};
}

} // namespace orvo
