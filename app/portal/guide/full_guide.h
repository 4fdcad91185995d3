#pragma once
// The full programme guide as a guide grid uses it: the listings of the
// channels in view between two times, past and future, with the archive
// flag. Rows in view are demanded (GuideInterest does it once scrolling has
// settled) and asked for under the discipline every guide shares
// (GuideRequestQueue); answers are kept in memory and on disk until the
// portal's day changes, six hours at most. A portal that answers the full
// listing with nothing for the first channels asked is taken not to have it:
// the short guide with a large limit stands in for it from then on.
#include "core/platform/scheduler.h"
#include "portal/guide/full_guide_cache.h"
#include "portal/guide/guide_listing.h"
#include "portal/guide/guide_request_queue.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <memory>

namespace orvo {

class FullGuideRepository;
struct GuideFetch;

class FullGuide : public QObject, private GuideRequestQueue::Source
{
    Q_OBJECT
public:
    using Priority = GuideRequestQueue::Priority;

    // What is known of a channel.
    enum class Availability {
        NotAsked, // nothing known, nothing under way
        Loading,  // read from disk or asked for; nothing known yet
        Loaded,   // listings known (maybe none: the portal has no guide for it)
        Failed,   // the portal did not answer usably; asked again later
    };

    static constexpr qint64 kMaxValidityMs = 6LL * 3600 * 1000;
    // A request that failed is not repeated for this long.
    static constexpr qint64 kFailureRetryMs = 2 * 60 * 1000;
    // This many different channels answered with nothing, and none with
    // listings: the portal has no full listing.
    static constexpr int kEmptyChannelsForFallback = 3;
    // Channels kept in memory beyond those demanded.
    static constexpr int kMaxChannelsInMemory = 256;

    // `disk` may be null (nothing kept between runs). `portalZone` gives
    // the zone whose day bounds an answer's validity; `wallClockMs` UTC
    // milliseconds since the epoch; `sessionKey` who is logged in (another
    // account's guide is never shown nor kept in its folder).
    FullGuide(FullGuideRepository &repository, GuideRequestQueue &queue, std::unique_ptr<FullGuideCache> disk,
              std::function<QTimeZone()> portalZone, std::function<qint64()> wallClockMs,
              std::function<QString()> sessionKey, QObject *parent = nullptr);
    ~FullGuide() override;

    // The rows `client` shows now, most important first; replaces its
    // previous demand. Rows nobody demands any more are not asked for.
    void setDemand(const void *client, Priority priority, const QStringList &streamIds);
    void clearDemand(const void *client);

    // The channel's listings that overlap [fromMs, toMs), sorted, disjoint;
    // empty when nothing is known (see availability()).
    GuideListings listings(const QString &streamId, qint64 fromMs, qint64 toMs) const;
    Availability availability(const QString &streamId) const;
    // True once the short guide stands in for the full listing.
    bool usesShortGuide() const { return m_verdict == Verdict::Missing; }

    // When an answer fetched at `fetchedMs` stops being valid: the portal's
    // next midnight, six hours at most.
    static qint64 validUntilMs(qint64 fetchedMs, const QTimeZone &portalZone);

signals:
    // The channel's listings (or its availability) changed.
    void listingsChanged(const QString &streamId);

private:
    struct Entry {
        Availability availability = Availability::Loaded;
        GuideListings listings;
        qint64 fetchedMs = 0;
        qint64 expiresMs = 0;
    };
    enum class Verdict { Unknown, Present, Missing };

    // GuideRequestQueue::Source
    bool needsRequest(const QString &streamId) const override;
    qint64 freshForMs(const QString &streamId) const override;
    void startRequest(const QString &streamId, QObject *context,
                      std::function<void(GuideRequestQueue::RequestEnd)> finished) override;

    bool isFresh(const QString &streamId) const;
    GuideRequestQueue::RequestEnd onFetched(const QString &streamId, bool viaShortGuide, const GuideFetch &fetch);
    void noteFullListingAnswer(const QString &streamId, bool empty);
    void loadFromDisk(const QStringList &streamIds);
    void store(const QString &streamId, Entry entry);
    void checkSession();
    void trimMemory();

    FullGuideRepository &m_repository;
    GuideRequestQueue &m_queue;
    std::shared_ptr<const FullGuideCache> m_disk; // shared with the workers that read and write it
    std::function<QTimeZone()> m_portalZone;
    std::function<qint64()> m_wallClockMs;
    std::function<QString()> m_sessionKey;
    QString m_session;

    QHash<QString, Entry> m_entries;
    QSet<QString> m_diskPending; // being read from disk
    QSet<QString> m_diskTried;   // read from disk once this session
    bool m_staleRemoved = false;

    Verdict m_verdict = Verdict::Unknown;
    QSet<QString> m_emptyChannels; // answered with nothing while the verdict is open
};

} // namespace orvo
