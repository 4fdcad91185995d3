// Any bytes as a guide answer (the short guide's now and next, or a
// channel's full listing, with and without the portal's zone) and as a full
// listing kept on disk. Nothing may crash, and what comes out is what the
// guide screens rely on: at most the kept number, one-line titles within
// their length (and an ellipsis), starts before ends, sorted and disjoint,
// bounded texts, nothing of the short guide that ended before now; a guide
// text decodes without growing without bound; a file that is accepted reads
// back the same once written.
#include "core/platform/bounded_json.h"
#include "core/platform/log.h"
#include "portal/guide/full_guide_cache.h"
#include "portal/guide/guide_answer.h"

#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

using namespace orvo;

namespace {

// 2026-12-16 20:00:00 UTC.
constexpr qint64 kNow = 1797451200LL * 1000;

void checkListings(const GuideListings &listings, int maxCount)
{
    if (listings.size() > maxCount)
        std::abort();
    qint64 lastStart = std::numeric_limits<qint64>::min();
    for (qsizetype i = 0; i < listings.size(); ++i) {
        const GuideListing &l = listings[i];
        if (l.title.isEmpty() || l.title.size() > kMaxGuideTitleLength + 1 || l.title.contains(u'\n')
            || l.description.size() > kMaxGuideDescriptionLength + 1 || l.startMs >= l.endMs)
            std::abort();
        if (l.startMs < lastStart || (i > 0 && listings[i - 1].endMs > l.startMs))
            std::abort();
        lastStart = l.startMs;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    setLogSink([](const QString &) {});
    static const QTimeZone madrid("Europe/Madrid");

    if (guideText(bytes).size() > qsizetype(size) * 2 + 8)
        std::abort();

    const JsonParse parsed = parseJson(bytes);
    for (const std::optional<QTimeZone> &zone : {std::optional<QTimeZone>(), std::optional<QTimeZone>(madrid)}) {
        const GuideListings now = guideListingsFromAnswer(parsed.ok() ? &parsed.value : nullptr, kNow, zone);
        if (!parsed.ok() && !now.isEmpty())
            std::abort();
        checkListings(now, kMaxGuideListingsKept);
        for (const GuideListing &l : now) {
            if (l.endMs <= kNow || l.hasArchive)
                std::abort();
        }
        if (!parsed.ok())
            continue;
        const DecodedGuide full = fullGuideFromAnswer(&parsed.value, zone);
        checkListings(full.listings, kMaxFullGuideListings);
        if (full.learntOffsetMs
            && (*full.learntOffsetMs % (15 * 60 * 1000) != 0 || std::llabs(*full.learntOffsetMs) > 26LL * 3600 * 1000))
            std::abort();
    }

    const QByteArray asBytes(bytes.data(), qsizetype(bytes.size()));
    if (const std::optional<FullGuideCache::Stored> stored = FullGuideCache::parse(asBytes, QStringLiteral("1"))) {
        checkListings(stored->listings, kMaxFullGuideListings);
        const std::optional<FullGuideCache::Stored> again =
            FullGuideCache::parse(FullGuideCache::serialize(QStringLiteral("1"), *stored), QStringLiteral("1"));
        if (!again || again->fetchedMs != stored->fetchedMs || again->listings != stored->listings)
            std::abort();
    }
    return 0;
}
