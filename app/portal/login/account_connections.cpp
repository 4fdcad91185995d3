/*
 * Asks the portal for the account's connection counts with one login request built from the stored
 * session, and formats such counts for display. The stored password is unprotected on another
 * thread, and then a GET carrying the credentials in its query is sent. A JSON object answer is
 * parsed as an AuthResponse, and the counts are taken from its user info. Each outcome reaches
 * `done` through a Guarded reply tied to `context`.
 */
#include "portal/login/account_connections.h"

#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "core/platform/off_thread.h"
#include "core/platform/secret_protection.h"
#include "portal/login/auth_response.h"
#include "portal/provider_api.h"
#include "portal/session/stored_session.h"

#include <QUrl>
#include <exception>

namespace orvo {

void fetchAccountConnections(HttpClient &http, const PreferencesStore &prefs, SecretProtection &secrets,
                             QObject *context, std::function<void(std::optional<AccountConnections>)> done)
{
    // The reply is moved from callback to callback, so whichever step ends the fetch answers
    // through the same guard.
    Guarded<std::optional<AccountConnections>> reply(context, std::move(done));
    QString base, username, stored;
    // A throwing read leaves base empty, which the next check treats as no session.
    try {
        base = stored_session::baseUrl(prefs);
        username = stored_session::username(prefs);
        stored = stored_session::storedPassword(prefs);
    } catch (const std::exception &) {
        // A stored value of the wrong kind: no session to ask with.
    }
    if (base.isEmpty()) {
        // With no stored address there is no session to ask with, so no counts are returned.
        reply.later(std::nullopt);
        return;
    }
    // Plain pointers are captured, so the later lambdas copy the addresses of http and secrets
    // rather than the objects.
    HttpClient *const client = &http;
    SecretProtection *const keys = &secrets;
    // The password's key may come from a keyring that is slow to answer.
    runOffThread<QString>(
        context, [keys, stored] { return stored.isEmpty() ? stored : keys->unprotect(stored); },
        [client, base, username, context, reply = std::move(reply)](QString password) mutable {
            // The login call itself: the credentials and no action.
            const QString query = QStringLiteral("username=") + QString::fromLatin1(QUrl::toPercentEncoding(username))
                + QStringLiteral("&password=") + QString::fromLatin1(QUrl::toPercentEncoding(password));
            QUrl url(provider_api::address(base), QUrl::TolerantMode);
            // The values were percent-encoded by hand, so a "&" or "+" in the password stays
            // inside its own query value.
            url.setQuery(query, QUrl::StrictMode);
            HttpRequestOptions options;
            options.headers.append({"User-Agent", provider_api::userAgent().toUtf8()});
            // Statuses below 500 count as received, so a 4xx answer's body is still examined.
            options.validateStatus = [](int status) { return status > 0 && status < 500; };
            options.deadlineMs = kAccountConnectionsDeadlineMs;
            client->get(url, options, context, [reply = std::move(reply)](HttpResult result) mutable {
                // Anything but a JSON object yields no counts.
                if (!result.ok || result.body.kind != HttpBody::Kind::Json || !result.body.json
                    || !result.body.json->is_object()) {
                    reply(std::nullopt);
                    return;
                }
                const AuthResponse answer = AuthResponse::fromJson(result.body.json);
                // An auth value other than 1, or missing user info, means the credentials were not
                // accepted.
                if (answer.auth != 1 || !answer.userInfo) {
                    reply(std::nullopt);
                    return;
                }
                AccountConnections counts{answer.userInfo->activeCons, answer.userInfo->maxConnections};
                // An answer with neither count is reported as none, never as an empty struct.
                reply(counts.isEmpty() ? std::nullopt : std::optional(counts));
            });
        });
}

QString connectionsText(const AccountConnections &connections)
{
    // Example: active 2 and max 2 give "Conexiones en uso: 2 de 2"; max 5 alone gives "Conexiones
    // permitidas: 5".
    if (connections.active && connections.max)
        return QStringLiteral("Conexiones en uso: %1 de %2").arg(*connections.active).arg(*connections.max);
    if (connections.max)
        return QStringLiteral("Conexiones permitidas: %1").arg(*connections.max);
    if (connections.active)
        return QStringLiteral("Conexiones en uso: %1").arg(*connections.active);
    return {};
}

} // namespace orvo
