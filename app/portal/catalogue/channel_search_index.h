#pragma once
// The channel names of a list folded for the search (see search_text.h) and
// kept as one text, so that a search is one pass over a few megabytes
// rather than a comparison per channel: the search in every category over
// the largest portals' 200,000 channels takes milliseconds. Immutable once
// built; build and search it on a worker, share it between threads freely.
#include "portal/catalogue/live_entities.h"

#include <QList>
#include <QStringView>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

class ChannelSearchIndex
{
public:
    ChannelSearchIndex() = default;
    explicit ChannelSearchIndex(const LiveStreamList &channels);

    qsizetype size() const { return qsizetype(m_starts.empty() ? 0 : m_starts.size() - 1); }

    // The positions of the channels whose name holds every word of `query`
    // (in any order, each anywhere in the name, case, accents and
    // punctuation ignored), best first: the name is the query, then names
    // that start with it, then names where every word starts a word, then
    // the rest; the list's order within each. A query without a letter or
    // digit finds nothing. Nothing either when `cancelled` (checked now and
    // then) turns true on the way.
    std::optional<QList<int>> find(QStringView query, const std::atomic<bool> *cancelled = nullptr) const;

    // From this size of names on (about 40,000 channels) a search runs in
    // two halves at once.
    static constexpr std::size_t kHalvesFromBytes = 1 << 20;

private:
    // The matches of one tier after another (see find).
    using Tiers = std::array<QList<int>, 4>;

    std::string_view rarest(const std::vector<std::string_view> &words) const;
    // Adds the matches among names [firstName, endName) to `tiers`; false
    // when cancelled on the way.
    bool scan(std::size_t firstName, std::size_t endName, const std::string &phrase,
              const std::vector<std::string_view> &words, std::string_view scanned,
              const std::atomic<bool> *cancelled, Tiers &tiers) const;

    std::string m_text;              // each folded name followed by '\n'
    std::vector<quint32> m_starts;   // where each name starts, then the end
};

} // namespace orvo
