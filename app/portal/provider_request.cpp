#include "portal/provider_request.h"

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

QUrl buildUrl(const QString &base, const QString &username, const QString &password, const QString &action,
              const Query &query)
{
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
        encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    QUrl url(address(base), QUrl::TolerantMode);
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    return url;
}

HttpRequestOptions requestOptions(int deadlineMs)
{
    HttpRequestOptions options;
    options.expectJson = true;
    options.validateStatus = [](int status) { return status > 0 && status < 500; };
    options.deadlineMs = deadlineMs;
    return options;
}

} // namespace orvo::provider_api
