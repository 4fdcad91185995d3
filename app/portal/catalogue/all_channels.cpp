#include "portal/catalogue/all_channels.h"

namespace orvo {

AllChannels::AllChannels(LiveStreamList channels, const LiveCategoryList &categories)
    : m_channels(std::move(channels)), m_numbers(m_channels), m_searchIndex(m_channels)
{
    // From the end, so that a repeated identifier keeps its first place.
    m_byId.reserve(m_channels.size());
    for (qsizetype i = m_channels.size() - 1; i >= 0; --i)
        m_byId.insert(m_channels[i].streamId, i);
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

} // namespace orvo
