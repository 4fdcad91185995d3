/*
 * Builds each channel's number and a table of (number, position) pairs sorted by number, then by
 * position. The portal's "num" values go in first, then list positions from 1 for channels that
 * lack one, where no "num" already holds that position. numberAt reads the per-channel array;
 * indexOf binary-searches the table.
 */
#include "portal/catalogue/channel_numbers.h"

#include <algorithm>
#include <limits>

namespace orvo {

ChannelNumbers::ChannelNumbers(const LiveStreamList &all)
{
    const qsizetype count = all.size();
    m_numbers.assign(std::size_t(count), 0);
    m_sorted.reserve(std::size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (all[i].num)
            m_sorted.emplace_back(*all[i].num, i);
    }
    std::sort(m_sorted.begin(), m_sorted.end());
    // The portal's numbers come first in m_sorted; positions are appended
    // after them in increasing order, and the two runs merged at the end.
    const std::size_t given = m_sorted.size();
    // Looks only at the portal's own numbers, so positions appended later never block one another.
    const auto taken = [this, given](int number) {
        const auto end = m_sorted.begin() + qsizetype(given);
        const auto it = std::lower_bound(m_sorted.begin(), end, std::pair<int, qsizetype>(number, 0));
        return it != end && it->first == number;
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (all[i].num) {
            m_numbers[std::size_t(i)] = *all[i].num;
        } else if (i + 1 <= qsizetype(std::numeric_limits<int>::max()) && !taken(int(i + 1))) {
            m_numbers[std::size_t(i)] = int(i + 1);
            m_sorted.emplace_back(int(i + 1), i);
        }
    }
    // Both runs are already sorted, so merging them keeps the table ordered for indexOf's
    // lower_bound.
    std::inplace_merge(m_sorted.begin(), m_sorted.begin() + qsizetype(given), m_sorted.end());
}

std::optional<int> ChannelNumbers::numberAt(qsizetype index) const
{
    if (index < 0 || std::size_t(index) >= m_numbers.size() || m_numbers[std::size_t(index)] == 0)
        return std::nullopt;
    return m_numbers[std::size_t(index)];
}

qsizetype ChannelNumbers::indexOf(int number) const
{
    // The pair (number, 0) sorts before every pair with that number, so the search lands on the
    // earliest position.
    const auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::pair<int, qsizetype>(number, 0));
    return it != m_sorted.end() && it->first == number ? it->second : -1;
}

} // namespace orvo
