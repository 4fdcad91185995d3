#include "portal/catalogue/channel_search_index.h"

#include "portal/catalogue/search_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

namespace orvo {
namespace {

// How well a name matches, best first.
enum Tier { Exact, Prefix, WordStarts, Anywhere, kTiers };

bool startsWord(std::string_view name, std::string_view word)
{
    for (std::size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1)) {
        if (at == 0 || name[at - 1] == ' ')
            return true;
    }
    return false;
}

// The tier of a folded name; none when it lacks one of the words.
std::optional<Tier> tierOf(std::string_view name, std::string_view phrase,
                           const std::vector<std::string_view> &words)
{
    for (const std::string_view w : words) {
        if (name.find(w) == std::string_view::npos)
            return std::nullopt;
    }
    if (name == phrase)
        return Exact;
    if (name.substr(0, phrase.size()) == phrase)
        return Prefix;
    for (const std::string_view w : words) {
        if (!startsWord(name, w))
            return Anywhere;
    }
    return WordStarts;
}

} // namespace

std::string_view ChannelSearchIndex::rarest(const std::vector<std::string_view> &words) const
{
    // Counted in a sample of the names (the first few thousand): "canal"
    // may be in every name of a portal and "55" in one of fifty.
    constexpr std::size_t kSampleBytes = 64 * 1024;
    const std::size_t sample = std::min(m_text.size(), kSampleBytes);
    std::string_view best;
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (const std::string_view w : words) {
        std::size_t hits = 0;
        for (std::size_t at = 0; at < sample;) {
            const void *hit = memmem(m_text.data() + at, sample - at, w.data(), w.size());
            if (!hit)
                break;
            ++hits;
            at = std::size_t(static_cast<const char *>(hit) - m_text.data()) + w.size();
        }
        // Equally common in the sample: the longer word is the rarer.
        if (hits < fewest || (hits == fewest && w.size() > best.size())) {
            fewest = hits;
            best = w;
        }
    }
    return best;
}

ChannelSearchIndex::ChannelSearchIndex(const LiveStreamList &channels)
{
    qsizetype total = 0;
    for (const LiveStream &s : channels)
        total += s.name.size() + 1;
    m_text.reserve(std::size_t(total) + std::size_t(total) / 8);
    m_starts.reserve(std::size_t(channels.size()) + 1);
    for (const LiveStream &s : channels) {
        m_starts.push_back(quint32(m_text.size()));
        search_text::appendFolded(m_text, s.name);
        m_text += '\n';
    }
    m_starts.push_back(quint32(m_text.size()));
}

std::optional<QList<int>> ChannelSearchIndex::find(QStringView query, const std::atomic<bool> *cancelled) const
{
    const std::string phrase = search_text::fold(query);
    const std::vector<std::string_view> words = search_text::words(phrase);
    if (words.empty() || m_starts.size() < 2)
        return QList<int>();
    // One pass for the word the fewest names hold; the other words are
    // looked for in those names alone.
    const std::string_view scanned = rarest(words);
    std::array<QList<int>, kTiers> tiers;
    const char *const text = m_text.data();
    const std::size_t size = m_text.size();
    std::size_t pos = 0;
    auto name = m_starts.begin();
    for (int step = 0;; ++step) {
        if (cancelled && (step & 255) == 0 && cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        const void *hit = memmem(text + pos, size - pos, scanned.data(), scanned.size());
        if (!hit)
            break;
        const auto at = quint32(static_cast<const char *>(hit) - text);
        // A word holds no line break, so a hit never runs across names.
        name = std::upper_bound(name, m_starts.end(), at) - 1;
        const quint32 begin = *name;
        const quint32 next = *(name + 1);
        const std::string_view folded(text + begin, next - 1 - begin);
        if (const std::optional<Tier> tier = tierOf(folded, phrase, words))
            tiers[*tier].append(int(name - m_starts.begin()));
        pos = next;
    }
    QList<int> out;
    qsizetype count = 0;
    for (const QList<int> &t : tiers)
        count += t.size();
    out.reserve(count);
    for (const QList<int> &t : tiers)
        out.append(t);
    return out;
}

} // namespace orvo
