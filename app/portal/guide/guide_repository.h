#pragma once
// The programme guide of the logged-in subscriber, one channel at a time:
// the provider API's short guide ("get_short_epg"), asked for the way the
// catalogue asks (the stored session, the same parameters and encoding),
// with a short time-out and a small size limit of its own.
#include "core/platform/guarded.h"
#include "portal/guide/guide_listing.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace orvo {

class HttpClient;
class PortalTimeZone;
class PreferencesStore;
class SecretProtection;
struct HttpResult;

struct GuideFetch {
    enum class Outcome {
        Listings, // an answer: `listings` (empty when the portal has no guide)
        Refused,  // HTTP 429 or 458: the portal wants fewer requests
        TimedOut, // no complete answer in time
        Failed,   // no session, transport failure, server error, not JSON
    };
    Outcome outcome = Outcome::Failed;
    GuideListings listings;
    int status = 0;  // 0 when no status arrived
    QString detail;  // why it failed, for the log
};

// What an HTTP outcome means to a guide request: Refused (429, 458),
// TimedOut, Failed, or Listings when an answer arrived. The listings are
// left empty: a JSON answer is the caller's to decode.
GuideFetch guideFetchOf(const HttpResult &result);

class GuideRepository
{
public:
    virtual ~GuideRepository() = default;
    // `done` runs once, on the UI thread, always on a later turn of the
    // event loop, unless `context` is destroyed first: the request is then
    // abandoned (the connection closes) and `done` never runs.
    virtual void getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done) = 0;
};

class GuideRepositoryImpl final : public GuideRepository
{
public:
    // A guide that does not answer quickly is not worth waiting for.
    static constexpr int kTimeoutMs = 10000;
    // Listings asked for: now and next, with room for ended and
    // overlapping ones that some portals send first.
    static constexpr int kListingLimit = 4;
    // A few listings are a few kilobytes; anything near this is hostile.
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    // `wallClockMs`: UTC milliseconds since the epoch, to drop listings
    // that have ended. `zone` (optional) reads the portal's wall-clock times
    // and learns its offset from the answers.
    GuideRepositoryImpl(HttpClient &http, PreferencesStore &prefs, SecretProtection &secrets,
                        std::function<qint64()> wallClockMs, PortalTimeZone *zone = nullptr);

    void getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done) override;

    // Test seam: a shorter time-out, so that a slow portal is seen quickly.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    void send(const QUrl &url, QObject *context, const Guarded<GuideFetch> &reply);

    HttpClient &m_http;
    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
    std::function<qint64()> m_wallClockMs;
    PortalTimeZone *m_zone;
    int m_timeoutMs = kTimeoutMs;
};

std::unique_ptr<GuideRepository> makeGuideRepository(HttpClient &http, PreferencesStore &prefs,
                                                     SecretProtection &secrets, PortalTimeZone *zone = nullptr);

} // namespace orvo
