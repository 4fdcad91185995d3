#pragma once
// The search index of a channel list: its names lower-cased and kept as one
// text, so that a search is a single pass over it rather than one search
// per channel.
#include "portal/catalogue/live_entities.h"

#include <QList>
#include <QString>

namespace orvo {

class LowerCaseNames
{
public:
    void build(const LiveStreamList &streams);
    // Positions of the names that contain `lowerNeedle`, in order; every
    // position when it is empty.
    QList<int> indicesContaining(const QString &lowerNeedle) const;

private:
    QString m_text;            // each name followed by a separator
    QList<qsizetype> m_starts; // where each name starts, then the end
};

} // namespace orvo
