/*
 * Asks a catch-up address for its HTTP status alone and maps it to a verdict for the player. check
 * validates the address, sends a status-only GET with the player's headers and a ten-second limit,
 * and hands the verdict to done through Guarded, tied to context.
 */
#include "portal/stream/catch_up_status_check.h"

#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "core/platform/log.h"
#include "portal/provider_api.h"

#include <QUrl>

namespace orvo {

CatchUpStatusCheck::Verdict CatchUpStatusCheck::verdictFor(int status, bool isFallback)
{
    // 403 always means gone; 404 means gone on the second form and asks for that form on the
    // first.
    if (status == 403 || (isFallback && status == 404))
        return Verdict::NoLongerAvailable;
    if (status == 404)
        return Verdict::TryFallback;
    return Verdict::Other;
}

CatchUpStatusCheck::Headers CatchUpStatusCheck::defaultHeaders()
{
    return {{QByteArrayLiteral("User-Agent"), provider_api::userAgent().toUtf8()}};
}

void CatchUpStatusCheck::check(const QString &url, bool isFallback, QObject *context, std::function<void(Verdict)> done,
                               const Headers &headers)
{
    Guarded<Verdict> reply(context, std::move(done));
    const QUrl address = QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != QLatin1String("http") && address.scheme() != QLatin1String("https"))) {
        log(QStringLiteral("⚠️ Programa de archivo: dirección no válida: ") + clipForLog(url));
        // later keeps the promise of a later turn even when no request is made.
        reply.later(Verdict::Other);
        return;
    }
    HttpRequestOptions options;
    options.headers = headers;
    options.expectJson = false;
    options.statusOnly = true;
    // Every positive status counts as an answer, so a 403 or 404 reaches verdictFor; zero or less
    // means no answer.
    options.validateStatus = [](int status) { return status > 0; };
    options.deadlineMs = kTimeoutMs;
    options.receiveTimeoutMs = kTimeoutMs;
    m_http.get(address, options, context, [reply, url, isFallback](HttpResult result) {
        if (result.status <= 0) {
            log(QStringLiteral("⚠️ Programa de archivo sin respuesta (%1): %2")
                    .arg(clipForLog(result.error), clipForLog(url)));
            reply(Verdict::Other);
            return;
        }
        log(QStringLiteral("⚠️ Programa de archivo: HTTP %1 en %2").arg(result.status).arg(clipForLog(url)));
        reply(verdictFor(result.status, isFallback));
    });
}

} // namespace orvo
