#pragma once
// The player's log lines that its tests look for, written out once as the
// tests' own reference.
#include <QString>

namespace orvo::test::player_lines {

inline const QString kUrl = QStringLiteral("🍏 URL FINAL ENVIADA AL PLAYER: ");
inline const QString kSoftZap = QStringLiteral("Soft Zapping: Abriendo nueva URL sin dispose");
// Takes the retry's number (1 to 3).
inline const QString kRetry = QStringLiteral("⚠️ Error de red. Esperando 2s antes de reintentar (%1/3)...");
inline const QString kRetryReopen = QStringLiteral("🔄 Reconectando stream sin destruir el player...");
inline const QString kFastError = QStringLiteral("⏭️ Ignorando error de inicio rápido para evitar bucle.");
inline const QString kFastCompleted =
    QStringLiteral("⏭️ Ignorando evento completed de inicio rápido (ajuste de resolución/buffering).");
inline const QString kCut = QStringLiteral("⚠️ Stream cortado. Esperando para reconectar sin destruir el player...");
inline const QString kSameChannel = QStringLiteral("🔄 Reconectando el mismo canal sin destruir el player...");
inline const QString kDisposed = QStringLiteral("💀 PLAYER DISPOSED");

} // namespace orvo::test::player_lines
