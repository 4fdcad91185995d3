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
// The account a server address and a user name make, as a short key for
// the data kept per account (favourites, recent channels): the same for the
// same portal account whichever session it comes from, and no clear text of
// either in the key.
QString accountKey(const QString &baseUrl, const QString &username);
// The stored session's account key; empty text when no session is stored
// (or its values are of another kind).
QString accountKey(const PreferencesStore &prefs);
// The category shown last, or empty text (also for a value of another kind).
QString lastCategoryId(const PreferencesStore &prefs);
// Stores it; an unchanged value is not written again.
void rememberCategory(PreferencesStore &prefs, const QString &categoryId);
} // namespace stored_session

} // namespace orvo
