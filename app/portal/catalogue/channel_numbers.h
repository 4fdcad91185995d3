#pragma once
// Channel numbers as a remote's digits reach them. A channel's number is the
// portal's "num"; a channel without one is numbered by its position (from 1)
// in the portal's whole list, unless another channel carries that number as
// its "num": the portal's own numbers win, so a typed number always reaches
// the channel the portal gave it to, and the channel without one is left
// unnumbered (found by name). Two channels with the same "num" both show
// it; typing it reaches the first of them in the list's order.
#include "portal/catalogue/live_entities.h"

#include <optional>
#include <utility>
#include <vector>

namespace orvo {

class ChannelNumbers
{
public:
    ChannelNumbers() = default;
    // `all`: the portal's whole list, in its order.
    explicit ChannelNumbers(const LiveStreamList &all);

    // The number of channel `index` of the whole list, if it has one.
    std::optional<int> numberAt(qsizetype index) const;
    // The position in the whole list of the first channel numbered
    // `number`; -1 when no channel is.
    qsizetype indexOf(int number) const;

private:
    std::vector<int> m_numbers;                      // per channel; 0: none
    std::vector<std::pair<int, qsizetype>> m_sorted; // (number, position), in order
};

} // namespace orvo
