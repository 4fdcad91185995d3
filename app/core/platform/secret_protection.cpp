// Placeholder until protection at rest lands.
#include "core/platform/secret_protection.h"

namespace orvo {
SecretProtection::SecretProtection(QString keyFolder) : m_keyFolder(std::move(keyFolder)) {}
QString SecretProtection::protect(const QString &clear) { return clear; }
QString SecretProtection::unprotect(const QString &stored) { return stored; }
bool SecretProtection::isProtected(const QString &) { return false; }
QByteArray SecretProtection::key(bool) { return {}; }
} // namespace orvo
