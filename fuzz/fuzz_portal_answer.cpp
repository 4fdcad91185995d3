// Any bytes as a portal's JSON answer: parsed with the nesting limit, then
// turned into categories, channels and a login answer, and rendered for the
// log. Nothing may crash, and what reaches the log stays bounded.
#include "core/platform/bounded_json.h"
#include "core/platform/log.h"
#include "portal/login/auth_response.h"
#include "portal/catalogue/live_answer.h"

#include <cstdlib>

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    setLogSink([](const QString &) {});

    // Outside text of any shape is cut for the log.
    const QString asText = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    if (clipForLog(asText).size() > kMaxLoggedTextLength + 40)
        std::abort();

    JsonParse parsed = parseJson(bytes);
    if (!parsed.ok()) {
        if (parsed.message.size() > 400)
            std::abort();
        return 0;
    }
    auto document = std::make_shared<const nlohmann::json>(std::move(parsed.value));

    const LoadResult<LiveCategoryList> categories = categoriesFromAnswer(document.get());
    for (const LiveCategory &c : categories.value) {
        if (c.categoryId.isEmpty())
            std::abort();
    }
    const LoadResult<LiveStreamList> streams = streamsFromAnswer(document.get());
    for (const LiveStream &s : streams.value) {
        if (s.streamId.isEmpty())
            std::abort();
    }
    if (!streams.ok() && !streams.value.isEmpty())
        std::abort();

    if (document->is_object()) {
        const AuthResponse response = AuthResponse::fromJson(document);
        if (response.auth != 0 && response.auth != 1)
            std::abort();
    }

    if (jsonForLog(*document, qint64(size)).size() > kMaxLoggedTextLength + 40)
        std::abort();
    bool cut = false;
    if (qsizetype(jsonTextForm(*document, 256, &cut).toUtf8().size()) > 256)
        std::abort();
    return 0;
}
