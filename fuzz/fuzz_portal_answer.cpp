// Any bytes as a portal's JSON answer: decoded into categories and channels
// straight from the bytes, parsed with the nesting limit into a login answer,
// and rendered for the log. Nothing may crash, and what reaches the log stays
// bounded.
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

    const QByteArray asBytes(bytes.data(), qsizetype(bytes.size()));
    const DecodedAnswer<LiveCategoryList> categories = categoriesFromAnswer(asBytes);
    for (const LiveCategory &c : categories.result.value) {
        if (c.categoryId.isEmpty())
            std::abort();
    }
    const DecodedAnswer<LiveStreamList> streams = streamsFromAnswer(asBytes, QStringLiteral("1"));
    for (const LiveStream &s : streams.result.value) {
        if (s.streamId.isEmpty() || (s.num && *s.num <= 0) || s.archiveDays < 0)
            std::abort();
    }
    if (!streams.result.ok() && !streams.result.value.isEmpty())
        std::abort();
    if (streams.message.size() > 400)
        std::abort();

    JsonParse parsed = parseJson(bytes);
    if (!parsed.ok()) {
        if (parsed.message.size() > 400)
            std::abort();
        // The two readers agree on what is usable JSON (an empty body is no
        // answer to the catalogue, and no document to the reader).
        if (categories.jsonError == JsonParse::Error::None && size > 0)
            std::abort();
        return 0;
    }
    if (categories.jsonError != JsonParse::Error::None)
        std::abort();
    auto document = std::make_shared<const nlohmann::json>(std::move(parsed.value));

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
