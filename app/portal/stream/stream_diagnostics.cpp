/*
 * Gives the player one object for its questions about a failed stream. Status checks and server
 * probes both go through checkStreamStatus(), and connection counts through
 * fetchAccountConnections(). The object holds references to the HTTP client, preferences and
 * secret store, so these must outlive it. Each answer goes to the callback passed with the
 * request, bound to the caller's context.
 */
#include "portal/stream/stream_diagnostics.h"

#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "portal/provider_api.h"

#include <QUrl>

namespace orvo {
namespace {

class PortalStreamDiagnostics final : public StreamDiagnostics
{
public:
    PortalStreamDiagnostics(HttpClient &http, PreferencesStore &prefs, SecretProtection &secrets)
        : m_http(http), m_prefs(prefs), m_secrets(secrets)
    {
    }

    void checkStatus(const QString &address, const QMap<QString, QString> &headers, QObject *context,
                     std::function<void(StreamStatus)> done) override
    {
        checkStreamStatus(m_http, address, headers, context, std::move(done));
    }

    void probeServer(const QString &streamAddress, QObject *context, std::function<void(bool)> done) override
    {
        const QString probe = serverProbeAddress(streamAddress);
        // An address without a host has no server to ask, so the answer is false.
        if (probe.isEmpty()) {
            Guarded<bool>(context, std::move(done)).later(false);
            return;
        }
        // Same request as the status check: the start of the answer only.
        checkStreamStatus(m_http, probe, {{QStringLiteral("User-Agent"), provider_api::userAgent()}}, context,
                          [done = std::move(done)](StreamStatus status) {
                              // Any HTTP status counts as reachable, even a refusal. Unknown (an
                              // invalid address) and Unreachable both give false.
                              done(status.kind == StreamStatus::Kind::Answered);
                          });
    }

    void accountConnections(QObject *context, std::function<void(std::optional<AccountConnections>)> done) override
    {
        fetchAccountConnections(m_http, m_prefs, m_secrets, context, std::move(done));
    }

private:
    HttpClient &m_http;
    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
};

} // namespace

QString serverProbeAddress(const QString &streamAddress)
{
    const QUrl url(streamAddress, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QUrl probe;
    probe.setScheme(url.scheme());
    probe.setHost(url.host());
    probe.setPort(url.port());
    probe.setPath(provider_api::path());
    return probe.toString();
}

std::unique_ptr<StreamDiagnostics> makeStreamDiagnostics(HttpClient &http, PreferencesStore &prefs,
                                                         SecretProtection &secrets)
{
    return std::make_unique<PortalStreamDiagnostics>(http, prefs, secrets);
}

} // namespace orvo
