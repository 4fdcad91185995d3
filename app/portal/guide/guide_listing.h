#pragma once
// One programme of a channel's guide, and what is on now and next. Times
// are UTC milliseconds since the epoch.
#include <QList>
#include <QString>
#include <optional>

namespace orvo {

struct GuideListing {
    QString title;       // never empty, one line
    QString description; // may be empty
    qint64 startMs = 0;
    qint64 endMs = 0;    // always after startMs
    // The portal keeps it in the channel's archive (the full listing's
    // "has_archive"); always false in the short guide.
    bool hasArchive = false;
    bool operator==(const GuideListing &) const = default;
};

using GuideListings = QList<GuideListing>;

struct NowNext {
    std::optional<GuideListing> now;
    std::optional<GuideListing> next;
    bool isEmpty() const { return !now && !next; }
};

// What is on at `nowMs` in `listings` (sorted by start): the programme
// running then (of overlapping ones, the one that started last), and the
// first one that starts after that moment.
NowNext nowNextAt(const GuideListings &listings, qint64 nowMs);

} // namespace orvo
