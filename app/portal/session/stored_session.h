#pragma once
// The stored session as the catalogue and the stream addresses read it, on
// every use (no caching), so a new login takes effect at once.
#include <QString>
#include <QStringList>

namespace orvo {

class PreferencesStore;
class SecretProtection;

namespace stored_session {
// Server address with one trailing "/" removed, or empty text.
QString baseUrl(const PreferencesStore &prefs);
// User name as stored (no trimming), or empty text.
QString username(const PreferencesStore &prefs);
// The stored password turned back into clear text, or empty text.
QString password(const PreferencesStore &prefs, SecretProtection &secrets);
// The password as stored (its protected form), without opening it.
QString storedPassword(const PreferencesStore &prefs);
// The account's allowed output formats as login stored them; empty when none
// were stored (a session of an earlier version) or the value is unusable.
QStringList allowedOutputFormats(const PreferencesStore &prefs);
// The key an account's own data is filed under, worked out from its server
// address (as stored) and user name: 16 hexadecimal digits.
QString accountKey(const QString &baseUrl, const QString &username);
// The key of the account in use: the one stored with its session, else the
// one worked out from the session's server and user; empty without a
// session (or with one that cannot be read).
QString accountKey(const PreferencesStore &prefs);
// The category shown last, or empty text (also for a value of another kind).
QString lastCategoryId(const PreferencesStore &prefs);
// Stores it; an unchanged value is not written again.
void rememberCategory(PreferencesStore &prefs, const QString &categoryId);
} // namespace stored_session

} // namespace orvo
