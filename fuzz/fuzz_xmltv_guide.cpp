// Any bytes as an XMLTV guide (plain or gzip), read with small limits for a
// few channels, whole and in two pieces. Nothing may crash or hang; what is
// kept is usable (a title, an end after the start, sorted, within the limits)
// and does not depend on where the pieces were cut.
#include "core/platform/log.h"
#include "playlist/guide/xmltv_reader.h"
#include "portal/guide/guide_answer.h"

#include <cstdlib>

using namespace orvo;

namespace {

const QList<GuideChannelKey> kChannels{
    {QStringLiteral("1"), QStringLiteral("uno.es"), QString(), QStringLiteral("Uno")},
    {QStringLiteral("2"), QString(), QStringLiteral("Dos HD"), QStringLiteral("Dos")},
    {QStringLiteral("3"), QStringLiteral("a"), QString(), QStringLiteral("b")},
};
// 2026-12-14 20:00 to 2026-12-17 20:00 UTC.
constexpr qint64 kFrom = 1797278400000LL;
constexpr qint64 kTo = 1797537600000LL;

XmltvLimits limits()
{
    XmltvLimits l;
    l.maxBytes = 4 * 1024 * 1024;
    l.maxProgrammes = 1000;
    return l;
}

void check(const XmltvRead &r)
{
    if (r.message.size() > 400 || r.programmesKept > limits().maxProgrammes || r.programmesKept > r.programmesRead)
        std::abort();
    for (auto it = r.listings.cbegin(); it != r.listings.cend(); ++it) {
        qint64 last = 0;
        for (const GuideListing &l : it.value()) {
            if (l.title.isEmpty() || l.title.size() > kMaxGuideTitleLength + 1 || l.endMs <= l.startMs
                || l.startMs < last || l.endMs <= kFrom || l.startMs >= kTo
                || l.description.size() > kMaxGuideDescriptionLength + 1)
                std::abort();
            last = l.startMs;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setLogSink([](const QString &) {});
    const char *bytes = reinterpret_cast<const char *>(data);
    const XmltvRead whole = readXmltv(QByteArrayView(bytes, qsizetype(size)), kChannels, kFrom, kTo, limits());
    check(whole);
    const qsizetype cut = size > 0 ? qsizetype(data[0]) * qsizetype(size) / 256 : 0;
    XmltvReader reader(kChannels, kFrom, kTo, limits());
    if (reader.feed(bytes, cut))
        reader.feed(bytes + cut, qsizetype(size) - cut);
    const XmltvRead pieces = reader.finish();
    check(pieces);
    if (pieces.error != whole.error || pieces.listings != whole.listings)
        std::abort();
    return 0;
}
