/*
 * Reads the parts of the stored session from the preferences store, each fresh on every call.
 * accountKey, lastCategoryId and rememberCategory catch PreferencesTypeError and treat a value of
 * another type as empty text. baseUrl, username and the password reads let it reach their callers.
 */
#include "portal/session/stored_session.h"

#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "portal/session/session_keys.h"

#include <QCryptographicHash>

namespace orvo::stored_session {

QString baseUrl(const PreferencesStore &prefs)
{
    QString dns = prefs.getString(QLatin1String(keys::kAuthDns)).value_or(QString());
    if (dns.endsWith(QLatin1Char('/')))
        dns.chop(1);
    return dns;
}

QString username(const PreferencesStore &prefs)
{
    return prefs.getString(QLatin1String(keys::kAuthUsername)).value_or(QString());
}

QString storedPassword(const PreferencesStore &prefs)
{
    return prefs.getString(QLatin1String(keys::kAuthPassword)).value_or(QString());
}

QString password(const PreferencesStore &prefs, SecretProtection &secrets)
{
    const QString stored = storedPassword(prefs);
    // An empty stored password comes back without calling unprotect.
    return stored.isEmpty() ? stored : secrets.unprotect(stored);
}

QStringList allowedOutputFormats(const PreferencesStore &prefs)
{
    QStringList out;
    const nlohmann::json *stored = prefs.raw(QLatin1String(keys::kAuthAllowedOutputFormats));
    if (!stored || !stored->is_array())
        return out;
    for (const nlohmann::json &format : *stored) {
        // Entries that are not text are skipped; a value that is not a list gives an empty list.
        if (format.is_string())
            out.append(QString::fromStdString(format.get<std::string>()));
    }
    return out;
}

QString accountKey(const QString &baseUrl, const QString &username)
{
    // The newline keeps server and user apart, so "ab"+"c" and "a"+"bc" give different keys; the
    // key is the first 16 hex digits of the SHA-256.
    const QByteArray account = baseUrl.toUtf8() + '\n' + username.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(account, QCryptographicHash::Sha256).toHex().left(16));
}

QString accountKey(const PreferencesStore &prefs)
{
    try {
        const QString stored = prefs.getString(QLatin1String(keys::kAccountKey)).value_or(QString());
        if (!stored.isEmpty())
            return stored;
        const QString base = baseUrl(prefs);
        // Without a server there is no session and so no key, whatever the user name.
        return base.isEmpty() ? QString() : accountKey(base, username(prefs));
    } catch (const PreferencesTypeError &) {
        return {};
    }
}

QString lastCategoryId(const PreferencesStore &prefs)
{
    try {
        return prefs.getString(QLatin1String(keys::kLastCategoryId)).value_or(QString());
    } catch (const PreferencesTypeError &) {
        // A hand-edited value of another kind: start at the first category.
        return {};
    }
}

void rememberCategory(PreferencesStore &prefs, const QString &categoryId)
{
    const QString key = QLatin1String(keys::kLastCategoryId);
    try {
        // Comparing first spares the write when the category has not changed.
        if (prefs.getString(key) == categoryId)
            return;
    } catch (const PreferencesTypeError &) {
        // Replaced by a text below.
    }
    prefs.setString(key, categoryId);
}

} // namespace orvo::stored_session
