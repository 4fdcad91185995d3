#pragma once
// A channel's full listing (past and future, with the archive flag) for the
// logged-in subscriber: the provider API's "get_simple_data_table", asked for
// the way the catalogue asks, or on portals without it the short guide with
// a large limit. Answers are decoded on a worker.
#include "portal/guide/guide_repository.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace orvo {

class HttpClient;
class PortalTimeZone;
class PreferencesStore;
class SecretProtection;

class FullGuideRepository
{
public:
    enum class Action {
        FullListing, // get_simple_data_table
        ShortGuide,  // get_short_epg with kShortGuideLimit, for portals without the first
    };
    virtual ~FullGuideRepository() = default;
    // `done` runs once, on the UI thread, always on a later turn of the
    // event loop, unless `context` is destroyed first: the request is then
    // abandoned (the connection closes) and `done` never runs.
    virtual void getListings(const QString &streamId, Action action, QObject *context,
                             std::function<void(GuideFetch)> done) = 0;
};

class FullGuideRepositoryImpl final : public FullGuideRepository
{
public:
    // A few days of listings take longer than now and next.
    static constexpr int kTimeoutMs = 15000;
    static constexpr int kShortGuideLimit = 200;
    // A fortnight of five-minute programmes with long descriptions is a few
    // megabytes; anything near this is hostile.
    static constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;

    // `zone` reads the portal's wall-clock times and learns its offset from
    // the answers.
    FullGuideRepositoryImpl(HttpClient &http, PreferencesStore &prefs, SecretProtection &secrets,
                            PortalTimeZone &zone);

    void getListings(const QString &streamId, Action action, QObject *context,
                     std::function<void(GuideFetch)> done) override;

    // Test seam: a shorter time-out, so that a slow portal is seen quickly.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    HttpClient &m_http;
    PreferencesStore &m_prefs;
    SecretProtection &m_secrets;
    PortalTimeZone &m_zone;
    int m_timeoutMs = kTimeoutMs;
};

} // namespace orvo
