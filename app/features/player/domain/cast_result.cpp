/*
 * Turns a CastResult kind into the full result with its user-facing text, so each kind's message
 * is written once, in this switch. Callers branch on the kind; the text only goes to the message
 * bar or the log.
 */
#include "features/player/domain/cast_result.h"

namespace orvo {

CastResult castFailure(CastResult::Kind kind, const QString &detail)
{
    using Kind = CastResult::Kind;
    QString text;
    switch (kind) {
    // Done returns early through done(), so its message stays empty and any detail is ignored.
    case Kind::Done: return CastResult::done();
    case Kind::NoSender: text = QStringLiteral("No hay emisor de Cast"); break;
    case Kind::UnknownReceiver: text = QStringLiteral("Receptor desconocido"); break;
    case Kind::ConnectFailed: text = QStringLiteral("No se pudo conectar con el receptor"); break;
    case Kind::Cancelled: text = QStringLiteral("Sesión cancelada"); break;
    case Kind::TimedOut: text = QStringLiteral("Conexión agotada"); break;
    case Kind::NoSession: text = QStringLiteral("No hay sesión de Cast"); break;
    case Kind::NothingPlaying: text = QStringLiteral("No hay ningún canal en el receptor"); break;
    case Kind::LoadNotSent: text = QStringLiteral("No se pudo enviar el canal al receptor"); break;
    case Kind::CommandNotSent: text = QStringLiteral("No se pudo enviar la orden al receptor"); break;
    case Kind::Refused:
        // Refused is the only kind that uses detail: an empty one gives the plain text, and a
        // reason such as "busy" is appended in parentheses.
        text = detail.isEmpty() ? QStringLiteral("El receptor rechazó la orden")
                                : QStringLiteral("El receptor rechazó la orden (%1)").arg(detail);
        break;
    case Kind::NoAnswer: text = QStringLiteral("El receptor no respondió"); break;
    case Kind::SessionEnded: text = QStringLiteral("La sesión de Cast terminó"); break;
    }
    // Every other kind ignores detail and carries its fixed text.
    return CastResult{kind, text};
}

} // namespace orvo
