/*
 * Builds provider-API addresses from the stored session plus the call's own parameters, and the
 * options those requests use. requestUrl reads server, user and password at once; requestUrlLater
 * reads server and user now, opens the stored password on a worker, and builds the address in the
 * continuation. Both end in buildUrl, which orders and percent-encodes the parameters.
 */
#include "portal/provider_request.h"

#include "core/platform/guarded.h"
#include "core/platform/off_thread.h"
#include "core/platform/secret_protection.h"
#include "portal/provider_api.h"
#include "portal/session/stored_session.h"

#include <algorithm>

namespace orvo::provider_api {

QUrl requestUrl(const PreferencesStore &prefs, SecretProtection &secrets, const QString &action, const Query &query)
{
    const QString base = stored_session::baseUrl(prefs);
    if (base.isEmpty())
        return {};
    return buildUrl(base, stored_session::username(prefs), stored_session::password(prefs, secrets), action, query);
}

void requestUrlLater(const PreferencesStore &prefs, SecretProtection &secrets, const QString &action,
                     const Query &query, QObject *context, std::function<void(QUrl)> done)
{
    const QString base = stored_session::baseUrl(prefs);
    if (base.isEmpty()) {
        // The empty result also goes through Guarded::later, so done runs on a later turn in both
        // branches and never before this function returns.
        Guarded<QUrl>(context, std::move(done)).later(QUrl());
        return;
    }
    const QString username = stored_session::username(prefs);
    // Only the protected form is read here; an empty stored value is passed through without
    // calling unprotect.
    const QString stored = stored_session::storedPassword(prefs);
    // secrets is captured by pointer, so it must outlive the worker's run.
    SecretProtection *const keys = &secrets;
    runOffThread<QString>(
        context, [keys, stored] { return stored.isEmpty() ? stored : keys->unprotect(stored); },
        [base, username, action, query, done = std::move(done)](QString password) {
            // base, username, action and query were copied when the call began, so the address
            // uses the session as it was then.
            done(buildUrl(base, username, password, action, query));
        });
}

QUrl buildUrl(const QString &base, const QString &username, const QString &password, const QString &action,
              const Query &query)
{
    // Example: query {{"action","x"},{"category_id","5"}} replaces action's value in place and
    // appends category_id, giving username, password, action=x, category_id=5.
    Query params{{QStringLiteral("username"), username},
                 {QStringLiteral("password"), password},
                 {QStringLiteral("action"), action}};
    for (const auto &[key, value] : query) {
        auto it = std::find_if(params.begin(), params.end(), [&](const auto &p) { return p.first == key; });
        if (it != params.end())
            it->second = value;
        else
            params.append({key, value});
    }
    // Every byte outside the unreserved set is percent-encoded, so a space,
    // "&", "=", "#" and "+" reach the portal as typed ("+" would otherwise
    // read as a space on PHP portals).
    QByteArray encoded;
    for (const auto &[key, value] : params) {
        if (!encoded.isEmpty())
            encoded += '&';
        // toPercentEncoding encodes the value's UTF-8 bytes; for example, password "a b&c" becomes
        // a%20b%26c.
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url(address(base), QUrl::TolerantMode);
    // The query text is already encoded, so StrictMode takes it as it is, without the tolerant
    // parser's corrections.
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

HttpRequestOptions requestOptions(int deadlineMs)
{
    HttpRequestOptions options;
    options.expectJson = true;
    // Status 0 is excluded as well as 500 and above.
    options.validateStatus = [](int status) { return status > 0 && status < 500; };
    options.deadlineMs = deadlineMs;
    return options;
}

} // namespace orvo::provider_api
