#pragma once
// The programme guide of a playlist account behind the portal guide's
// interface: a channel's listings come from the XMLTV guide in memory
// (those not yet ended, at most as many as a portal's short guide keeps), so
// now/next, the cards, the mini guide and the guide screen work as they do
// with a portal. A request made while the guide is being read is answered
// when the read ends.
#include "portal/guide/guide_repository.h"

#include <QObject>
#include <vector>

namespace orvo {

class XmltvGuide;

class XmltvGuideRepository final : public QObject, public GuideRepository
{
    Q_OBJECT
public:
    // `wallClockMs`: UTC milliseconds since the epoch, to drop ended listings.
    XmltvGuideRepository(XmltvGuide &guide, std::function<qint64()> wallClockMs, QObject *parent = nullptr);

    void getShortEpg(const QString &streamId, QObject *context, std::function<void(GuideFetch)> done) override;

    // Every listing of the channel within the guide's window (two days back,
    // one ahead), for a full guide.
    GuideListings listings(const QString &streamId) const;

private:
    GuideFetch answer(const QString &streamId) const;

    XmltvGuide &m_guide;
    std::function<qint64()> m_wallClockMs;
    struct Waiting {
        QString streamId;
        Guarded<GuideFetch> reply;
    };
    std::vector<Waiting> m_waiting;
};

} // namespace orvo
