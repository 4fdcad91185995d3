#pragma once
// Every channel of the portal with what is looked up in it: a channel by its
// identifier (favourites, recents), by its number (a remote's digits), by
// words of its name (the search in every category), and a category's name
// by its identifier (result cards). Immutable once built: built on a worker
// (tens of milliseconds for the largest portals) and shared between threads.
#include "portal/catalogue/channel_numbers.h"
#include "portal/catalogue/channel_search_index.h"
#include "portal/catalogue/live_entities.h"

#include <QHash>
#include <optional>

namespace orvo {

class AllChannels
{
public:
    AllChannels() = default;
    // `channels`: the portal's whole list, in its order; `categories`: its
    // categories (their names only are used).
    AllChannels(LiveStreamList channels, const LiveCategoryList &categories);

    const LiveStreamList &channels() const { return m_channels; }
    qsizetype size() const { return m_channels.size(); }
    bool isEmpty() const { return m_channels.isEmpty(); }

    // The first channel with this identifier; null when the portal does not
    // list it (any more).
    const LiveStream *find(const QString &streamId) const;
    qsizetype indexOf(const QString &streamId) const;
    // The category's name; empty when the portal does not list it.
    QString categoryName(const QString &categoryId) const { return m_categoryNames.value(categoryId); }
    const QHash<QString, QString> &categoryNames() const { return m_categoryNames; }
    // The channels filed under `categoryId`, in the list's order (zapping
    // from a channel reached by its number runs through its category).
    LiveStreamList inCategory(const QString &categoryId) const;

    // A channel's number: its "num", else the number its position in the
    // whole list gives it (see ChannelNumbers); none when it has neither.
    std::optional<int> numberOf(const LiveStream &channel) const;
    // The channel numbered `number`: the first one of `inView` (the list on
    // screen, in its order), else the first one of every channel; none
    // when no channel has that number.
    std::optional<LiveStream> channelNumbered(int number, const LiveStreamList &inView = {}) const;

    const ChannelNumbers &numbers() const { return m_numbers; }
    const ChannelSearchIndex &searchIndex() const { return m_searchIndex; }

private:
    LiveStreamList m_channels;
    QHash<QString, qsizetype> m_byId; // the first position of each identifier
    QHash<QString, QString> m_categoryNames;
    ChannelNumbers m_numbers;
    ChannelSearchIndex m_searchIndex;
};

} // namespace orvo
