#include "portal/catalogue/channel_search_index.h"

#include "portal/catalogue/search_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvo {
namespace {

// Where `word` first is in `text` from `from` on, or npos. Sixteen places
// are tried at a time by the word's first and last bytes, and only those
// that hold both are compared: several times faster than memmem, which looks
// at a byte at a time, over the few megabytes of a large portal's names.
std::size_t findWord(std::string_view text, std::size_t from, std::string_view word)
{
    const std::size_t n = word.size();
    if (n == 0 || from >= text.size() || text.size() - from < n)
        return std::string_view::npos;
    const char *const base = text.data();
    std::size_t at = from;
#if defined(__SSE2__)
    if (n >= 2) {
        const __m128i first = _mm_set1_epi8(word.front());
        const __m128i last = _mm_set1_epi8(word.back());
        for (; at + n - 1 + 16 <= text.size(); at += 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(base + at + n - 1));
            unsigned both = unsigned(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
            while (both != 0) {
                const std::size_t hit = at + std::size_t(__builtin_ctz(both));
                if (std::memcmp(base + hit + 1, word.data() + 1, n - 2) == 0)
                    return hit;
                both &= both - 1;
            }
        }
    }
#endif
    const void *hit = memmem(base + at, text.size() - at, word.data(), n);
    return hit ? std::size_t(static_cast<const char *>(hit) - base) : std::string_view::npos;
}

// How well a name matches, best first.
enum Tier { Exact, Prefix, WordStarts, Anywhere, kTiers };

// Whether `word` starts a word of `name`, looked for from `from` on.
bool startsWord(std::string_view name, std::string_view word, std::size_t from = 0)
{
    for (std::size_t at = name.find(word, from); at != std::string_view::npos; at = name.find(word, at + 1)) {
        if (at == 0 || name[at - 1] == ' ')
            return true;
    }
    return false;
}

// The tier of a folded name; none when it lacks one of the words. The
// scanned word (one of `words`) is known to be first at `scannedAt`.
std::optional<Tier> tierOf(std::string_view name, std::string_view phrase, const std::vector<std::string_view> &words,
                           std::string_view scanned, std::size_t scannedAt)
{
    for (const std::string_view w : words) {
        if (w.data() != scanned.data() && name.find(w) == std::string_view::npos)
            return std::nullopt;
    }
    if (name.size() >= phrase.size() && name.compare(0, phrase.size(), phrase) == 0)
        return name.size() == phrase.size() ? Exact : Prefix;
    for (const std::string_view w : words) {
        if (!startsWord(name, w, w.data() == scanned.data() ? scannedAt : 0))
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
        const std::string_view sampled(m_text.data(), sample);
        for (std::size_t at = findWord(sampled, 0, w); at != std::string_view::npos;
             at = findWord(sampled, at + w.size(), w))
            ++hits;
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

bool ChannelSearchIndex::scan(std::size_t firstName, std::size_t endName, const std::string &phrase,
                              const std::vector<std::string_view> &words, std::string_view scanned,
                              const std::atomic<bool> *cancelled, Tiers &tiers) const
{
    // The names of the range end where the next one starts.
    const std::string_view text(m_text.data(), m_starts[endName]);
    std::size_t pos = m_starts[firstName];
    auto name = m_starts.begin() + qsizetype(firstName);
    for (int step = 0;; ++step) {
        if (cancelled && (step & 255) == 0 && cancelled->load(std::memory_order_relaxed))
            return false;
        const std::size_t hit = findWord(text, pos, scanned);
        if (hit == std::string_view::npos)
            return true;
        const auto at = quint32(hit);
        // A word holds no line break, so a hit never runs across names.
        // Hits only move forward: stepping from the last name costs the
        // whole search one pass over the names, where a binary search per
        // hit cost more once most names hold the word.
        while (*(name + 1) <= at)
            ++name;
        const quint32 begin = *name;
        const quint32 next = *(name + 1);
        const std::string_view folded(text.data() + begin, next - 1 - begin);
        if (const std::optional<Tier> tier = tierOf(folded, phrase, words, scanned, at - begin))
            tiers[*tier].append(int(name - m_starts.begin()));
        pos = next;
    }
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
    static_assert(kTiers == std::tuple_size_v<Tiers>);
    const std::size_t names = m_starts.size() - 1;
    // A large list is searched in two halves at once: the user waits on
    // each keystroke, and a second core halves the wait.
    std::size_t middle = names;
    Tiers first, second;
    bool secondDone = true;
    std::thread other;
    if (m_text.size() >= kHalvesFromBytes) {
        const std::size_t half = names / 2;
        try {
            other = std::thread([&, half] { secondDone = scan(half, names, phrase, words, scanned, cancelled, second); });
            middle = half;
        } catch (const std::system_error &) {
            // No thread to be had: one pass over the whole list.
        }
    }
    const bool firstDone = scan(0, middle, phrase, words, scanned, cancelled, first);
    if (other.joinable())
        other.join();
    if (!firstDone || !secondDone)
        return std::nullopt;
    QList<int> out;
    qsizetype count = 0;
    for (int t = 0; t < kTiers; ++t)
        count += first[size_t(t)].size() + second[size_t(t)].size();
    out.reserve(count);
    for (int t = 0; t < kTiers; ++t) {
        out.append(first[size_t(t)]);
        out.append(second[size_t(t)]);
    }
    return out;
}

} // namespace orvo
