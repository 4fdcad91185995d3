/*
 * Answers short-guide requests from the XMLTV guide held in memory, as the portal guide's
 * interface expects. While the guide reports Loading, each request is kept in m_waiting with its
 * guarded reply. When the guide signals an update and is no longer loading, every waiting request
 * gets its answer. answer() keeps only listings not yet ended by the injected wall clock, up to
 * kMaxGuideListingsKept.
 */
#include "playlist/guide/xmltv_guide_repository.h"

#include "playlist/guide/xmltv_guide.h"
#include "portal/guide/guide_answer.h"

namespace orvo {

XmltvGuideRepository::XmltvGuideRepository(XmltvGuide &guide, std::function<qint64()> wallClockMs, QObject *parent)
    : QObject(parent), m_guide(guide), m_wallClockMs(std::move(wallClockMs))
{
    connect(&m_guide, &XmltvGuide::updated, this, [this] {
        // An update that still reports Loading leaves the queue as it is, so requests wait for the
        // update that ends the read.
        if (m_guide.state() == XmltvGuide::State::Loading)
            return;
        std::vector<Waiting> waiting;
        // The queue is swapped out before any reply runs, so a reply callback that queues a new
        // request cannot disturb this loop.
        waiting.swap(m_waiting);
        for (const Waiting &w : waiting)
            w.reply(answer(w.streamId));
    });
}

GuideListings XmltvGuideRepository::listings(const QString &streamId) const { return m_guide.listings(streamId); }

GuideFetch XmltvGuideRepository::answer(const QString &streamId) const
{
    GuideFetch fetch;
    fetch.outcome = GuideFetch::Outcome::Listings;
    const qint64 now = m_wallClockMs();
    for (const GuideListing &l : m_guide.listings(streamId)) {
        // A listing that ends exactly at `now` counts as ended. The list is cut once it reaches
        // the cap.
        if (l.endMs <= now)
            continue;
        fetch.listings.append(l);
        if (fetch.listings.size() >= kMaxGuideListingsKept)
            break;
    }
    return fetch;
}

void XmltvGuideRepository::getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done)
{
    Guarded<GuideFetch> reply(context, std::move(done));
    if (m_guide.state() == XmltvGuide::State::Loading) {
        // No answer is computed now; the request is answered from the updated handler once loading
        // ends.
        m_waiting.push_back({streamId, std::move(reply)});
        return;
    }
    reply.later(answer(streamId));
}

} // namespace orvo
