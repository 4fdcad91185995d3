/*
 * Fetches one channel's full listing, or the short guide with a large limit, and hands it to the
 * caller as a GuideFetch. provider_api::requestUrlLater builds the request URL; its callback
 * issues the GET, and guideFetchOf classifies the HTTP outcome. Only a non-empty JSON answer is
 * decoded, on a worker, by fullGuideFromAnswer. The completion then passes any learnt UTC offset
 * to the PortalTimeZone and fills in the listings. Each path ends in exactly one call of the
 * Guarded reply.
 */
#include "portal/guide/full_guide_repository.h"

#include "core/platform/bounded_json.h"
#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "core/platform/off_thread.h"
#include "portal/guide/guide_answer.h"
#include "portal/provider_request.h"
#include "portal/session/portal_time_zone.h"

#include <exception>

namespace orvo {

FullGuideRepositoryImpl::FullGuideRepositoryImpl(HttpClient &http, PreferencesStore &prefs, SecretProtection &secrets,
                                                 PortalTimeZone &zone)
    : m_http(http), m_prefs(prefs), m_secrets(secrets), m_zone(zone)
{
}

void FullGuideRepositoryImpl::getListings(const QString &streamId, Action action, QObject *context,
                                          std::function<void(GuideFetch)> done)
{
    Guarded<GuideFetch> reply(context, std::move(done));
    // GuideFetch's outcome defaults to Failed, so setting the detail is enough to report a
    // failure.
    const auto failed = [](const QString &detail) {
        GuideFetch fetch;
        fetch.detail = detail;
        return fetch;
    };
    provider_api::Query query{{QStringLiteral("stream_id"), streamId}};
    if (action == Action::ShortGuide)
        query.append({QStringLiteral("limit"), QString::number(kShortGuideLimit)});
    const QString name = action == Action::FullListing ? QStringLiteral("get_simple_data_table")
                                                       : QStringLiteral("get_short_epg");
    try {
        // The password is opened on a worker, the request made from here.
        provider_api::requestUrlLater(m_prefs, m_secrets, name, query, context, [this, context, reply, failed](QUrl url) {
            if (url.isEmpty()) {
                reply(failed(QStringLiteral("no session")));
                return;
            }
            HttpRequestOptions options = provider_api::requestOptions(m_timeoutMs);
            options.receiveTimeoutMs = m_timeoutMs;
            options.maxBodyBytes = kMaxBodyBytes;
            options.jsonAsBytes = true; // decoded below, on a worker
            // The zone is read here and copied into the worker lambda, so the worker never touches
            // m_zone.
            const std::optional<QTimeZone> zone = m_zone.storedZone();
            m_http.get(url, options, context, [this, context, reply, zone](HttpResult result) {
                GuideFetch fetch = guideFetchOf(result);
                // Refusals, time-outs and failures go back as guideFetchOf classified them.
                // Non-JSON pages and empty bodies go back as Listings with no listings.
                if (fetch.outcome != GuideFetch::Outcome::Listings || result.body.kind != HttpBody::Kind::Json
                    || result.body.bytes.isEmpty()) {
                    reply(fetch);
                    return;
                }
                runOffThread<std::optional<DecodedGuide>>(
                    context,
                    [bytes = std::move(result.body.bytes), zone]() -> std::optional<DecodedGuide> {
                        const JsonParse parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
                        if (!parsed.ok())
                            return std::nullopt;
                        return fullGuideFromAnswer(&parsed.value, zone);
                    },
                    [this, reply, fetch](std::optional<DecodedGuide> decoded) mutable {
                        if (!decoded) {
                            // Declared as JSON but not JSON: a failure, as for the short guide.
                            fetch.outcome = GuideFetch::Outcome::Failed;
                            fetch.detail = QStringLiteral("invalid JSON");
                        } else {
                            // Only the completion, which captures `this`, updates the zone. The
                            // offset is already rounded to whole quarter hours by
                            // decodeGuideAnswer.
                            if (decoded->learntOffsetMs)
                                m_zone.learnOffset(*decoded->learntOffsetMs);
                            fetch.listings = std::move(decoded->listings);
                        }
                        reply(fetch);
                    });
            });
        });
    } catch (const std::exception &e) {
        // Reached when requestUrlLater throws before any callback exists; later() delivers the
        // failure on a later turn, as the interface promises.
        reply.later(failed(QString::fromUtf8(e.what())));
    }
}

} // namespace orvo
