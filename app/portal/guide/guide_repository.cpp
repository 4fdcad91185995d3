/*
 * Fetches the short guide for one channel. getShortEpg has the request URL built with stream_id
 * and limit, and send issues the GET with the short time-out and a small body limit. The JSON
 * answer is decoded directly in the HTTP callback rather than on a worker. Decoding drops listings
 * that have ended by the injected clock, feeds any learnt offset to the optional zone, and clears
 * the archive flags. guideFetchOf is shared with the full-listing repository.
 */
#include "portal/guide/guide_repository.h"

#include "core/platform/guarded.h"
#include "core/platform/http_client.h"
#include "portal/guide/guide_answer.h"
#include "portal/provider_request.h"
#include "portal/session/portal_time_zone.h"

#include <QDateTime>
#include <exception>

namespace orvo {

GuideRepositoryImpl::GuideRepositoryImpl(HttpClient &http, PreferencesStore &prefs, SecretProtection &secrets,
                                         std::function<qint64()> wallClockMs, PortalTimeZone *zone)
    : m_http(http), m_prefs(prefs), m_secrets(secrets), m_wallClockMs(std::move(wallClockMs)), m_zone(zone)
{
}

// Refusal statuses are checked first, then time-outs, then success. Anything else keeps the
// default Failed outcome, with the status and error text copied in every case.
GuideFetch guideFetchOf(const HttpResult &result)
{
    GuideFetch fetch;
    fetch.status = result.status;
    fetch.detail = result.error;
    if (result.status == 429 || result.status == 458)
        fetch.outcome = GuideFetch::Outcome::Refused;
    else if (result.errorKind == HttpError::Timeout || result.errorKind == HttpError::Deadline)
        fetch.outcome = GuideFetch::Outcome::TimedOut;
    else if (result.ok)
        fetch.outcome = GuideFetch::Outcome::Listings; // an empty body or a page that is not JSON: no guide here
    return fetch;
}

namespace {

// Relies on GuideFetch's default outcome being Failed.
GuideFetch failedFetch(const QString &detail)
{
    GuideFetch failed;
    failed.detail = detail;
    return failed;
}

} // namespace

void GuideRepositoryImpl::getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done)
{
    Guarded<GuideFetch> reply(context, std::move(done));
    try {
        // The password is opened on a worker, the request made from here.
        provider_api::requestUrlLater(
            m_prefs, m_secrets, QStringLiteral("get_short_epg"),
            {{QStringLiteral("stream_id"), streamId}, {QStringLiteral("limit"), QString::number(kListingLimit)}},
            context, [this, context, reply](QUrl url) {
                // An empty URL means no stored session, so the request is never sent.
                if (url.isEmpty())
                    reply(failedFetch(QStringLiteral("no session")));
                else
                    send(url, context, reply);
            });
    } catch (const std::exception &e) {
        // requestUrlLater threw before any callback existed; later() keeps delivery on a later
        // turn of the event loop.
        reply.later(failedFetch(QString::fromUtf8(e.what())));
    }
}

void GuideRepositoryImpl::send(const QUrl &url, QObject *context, const Guarded<GuideFetch> &reply)
{
    HttpRequestOptions options = provider_api::requestOptions(m_timeoutMs);
    options.receiveTimeoutMs = m_timeoutMs;
    options.maxBodyBytes = kMaxBodyBytes;
    m_http.get(url, options, context, [this, reply](HttpResult result) {
        GuideFetch fetch = guideFetchOf(result);
        // Bodies that are not JSON stay as Listings with nothing in them. A null JSON pointer
        // decodes to no listings.
        if (fetch.outcome == GuideFetch::Outcome::Listings && result.body.kind == HttpBody::Kind::Json) {
            GuideDecodeRules rules;
            // The clock is read when the answer arrives, so listings that ended during the wait
            // are dropped.
            rules.droppedEndingByMs = m_wallClockMs();
            if (m_zone)
                rules.portalZone = m_zone->storedZone();
            DecodedGuide decoded = decodeGuideAnswer(result.body.json.get(), rules);
            if (m_zone && decoded.learntOffsetMs)
                m_zone->learnOffset(*decoded.learntOffsetMs);
            fetch.listings = std::move(decoded.listings);
            // decodeGuideAnswer is called directly to get the learnt offset, so the archive flags
            // must be cleared here.
            for (GuideListing &l : fetch.listings)
                l.hasArchive = false;
        }
        reply(fetch);
    });
}

std::unique_ptr<GuideRepository> makeGuideRepository(HttpClient &http, PreferencesStore &prefs,
                                                     SecretProtection &secrets, PortalTimeZone *zone)
{
    return std::make_unique<GuideRepositoryImpl>(http, prefs, secrets,
                                                 [] { return QDateTime::currentMSecsSinceEpoch(); }, zone);
}

} // namespace orvo
