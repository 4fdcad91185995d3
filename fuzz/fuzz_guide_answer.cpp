// Any bytes as a portal's short-guide answer: parsed with the nesting limit
// and turned into listings at a fixed moment. Whatever comes in, what comes
// out is usable: at most the kept number, sorted by start, each with a
// one-line title within its length (and an ellipsis), a start before its end, nothing that
// ended before now; and a guide text decodes without crashing.
#include "core/platform/bounded_json.h"
#include "core/platform/log.h"
#include "portal/guide/guide_answer.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setLogSink([](const QString &) {});
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const qint64 nowMs = 1797451200LL * 1000; // 2026-12-16 20:00 UTC

    if (guideText(bytes).size() > qsizetype(size) * 2 + 8)
        std::abort();

    JsonParse parsed = parseJson(bytes);
    const GuideListings listings = guideListingsFromAnswer(parsed.ok() ? &parsed.value : nullptr, nowMs);
    if (!parsed.ok() && !listings.isEmpty())
        std::abort();
    if (listings.size() > kMaxGuideListingsKept)
        std::abort();
    qint64 lastStart = std::numeric_limits<qint64>::min();
    for (const GuideListing &l : listings) {
        if (l.title.isEmpty() || l.title.size() > kMaxGuideTitleLength + 1 || l.title.contains(u'\n'))
            std::abort();
        if (l.description.size() > kMaxGuideDescriptionLength + 1)
            std::abort();
        if (l.startMs >= l.endMs || l.endMs <= nowMs || l.startMs < lastStart)
            std::abort();
        lastStart = l.startMs;
    }
    return 0;
}
