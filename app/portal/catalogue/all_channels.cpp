#include "portal/catalogue/all_channels.h"

#include "core/platform/off_thread.h"

namespace orvo {

AllChannels::AllChannels(LiveStreamList channels, const LiveCategoryList &categories)
    : m_channels(std::move(channels))
{
    // Only read from here on, by three threads at once: never through a
    // non-const access, which could copy the list under the others' feet.
    const LiveStreamList &list = m_channels;
    // The three indexes of the largest lists take tens of milliseconds
    // each: two are built beside this thread.
    const bool large = list.size() >= 20000;
    QFuture<ChannelSearchIndex> searchIndex;
    QFuture<ChannelNumbers> numbers;
    if (large) {
        searchIndex = runInBackground([&list] { return ChannelSearchIndex(list); });
        numbers = runInBackground([&list] { return ChannelNumbers(list); });
    } else {
        m_searchIndex = ChannelSearchIndex(list);
        m_numbers = ChannelNumbers(list);
    }
    // From the end, so that a repeated identifier keeps its first place.
    m_byId.reserve(list.size());
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        m_byId.insert(list[i].streamId, i);
    if (large) {
        m_searchIndex = searchIndex.takeResult();
        m_numbers = numbers.takeResult();
    }
    m_categoryNames.reserve(categories.size());
    for (qsizetype i = categories.size() - 1; i >= 0; --i)
        m_categoryNames.insert(categories[i].categoryId, categories[i].categoryName);
}

qsizetype AllChannels::indexOf(const QString &streamId) const { return m_byId.value(streamId, -1); }

const LiveStream *AllChannels::find(const QString &streamId) const
{
    const qsizetype i = indexOf(streamId);
    return i < 0 ? nullptr : &m_channels[i];
}

std::optional<int> AllChannels::numberOf(const LiveStream &channel) const
{
    if (channel.num)
        return channel.num;
    return m_numbers.numberAt(indexOf(channel.streamId));
}

std::optional<LiveStream> AllChannels::channelNumbered(int number, const LiveStreamList &inView) const
{
    for (const LiveStream &s : inView) {
        if (numberOf(s) == number)
            return s;
    }
    const qsizetype i = m_numbers.indexOf(number);
    if (i < 0)
        return std::nullopt;
    return m_channels[i];
}

LiveStreamList AllChannels::inCategory(const QString &categoryId) const
{
    LiveStreamList out;
    for (const LiveStream &channel : m_channels) {
        if (channel.categoryId == categoryId)
            out.append(channel);
    }
    return out;
}

} // namespace orvo
