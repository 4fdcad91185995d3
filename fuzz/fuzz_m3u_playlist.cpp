// Any bytes as an M3U playlist, against a web address and a file: read into
// categories and channels, and each channel's catch-up address made. Nothing
// may crash; every channel has an identifier of its own, an address and a
// category; header values carry no control characters.
#include "core/platform/log.h"
#include "playlist/catalogue/m3u_reader.h"
#include "playlist/stream/catch_up.h"

#include <QSet>
#include <cstdlib>

using namespace orvo;

namespace {

void check(const Playlist &p)
{
    if (p.channels.size() != p.categories.size())
        std::abort();
    QSet<QString> ids, categories;
    qsizetype count = 0;
    for (qsizetype c = 0; c < p.categories.size(); ++c) {
        const LiveCategory &category = p.categories[c];
        if (category.categoryId.isEmpty() || categories.contains(category.categoryId) || p.channels[c].isEmpty())
            std::abort();
        categories.insert(category.categoryId);
        for (const LiveStream &s : p.channels[c]) {
            if (s.streamId.isEmpty() || s.streamUrl.isEmpty() || ids.contains(s.streamId))
                std::abort();
            ids.insert(s.streamId);
            ++count;
            if (s.options) {
                for (auto it = s.options->headers.cbegin(); it != s.options->headers.cend(); ++it) {
                    for (const QChar ch : it.value()) {
                        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
                            std::abort();
                    }
                }
            }
            // 2026-12-16 20:30 UTC, an hour, asked for at 22:00.
            (void)catchUpAddress(s, 1797453000000LL, 1797456600000LL, 1797458400000LL, QTimeZone::utc());
        }
    }
    if (count != p.channelCount || p.guideKeys().size() != count)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setLogSink([](const QString &) {});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(readM3u(bytes, QUrl(QStringLiteral("http://listas.example/tv/lista.m3u"))));
    check(readM3u(bytes, QUrl::fromLocalFile(QStringLiteral("/home/ana/listas/lista.m3u"))));
    return 0;
}
