#include "portal/catalogue/live_answer.h"

#include "core/platform/bounded_json.h"
#include "core/platform/log.h"

#include <stdexcept>

namespace orvo {
namespace {

using json = nlohmann::json;

template <typename T, typename Id>
LoadResult<QList<T>> convert(const json *answer, Id id, const QString &categoryId = {})
{
    LoadResult<QList<T>> out;
    try {
        const std::vector<const json *> objects = liveAnswerObjects(answer);
        out.value.reserve(qsizetype(objects.size()));
        qsizetype dropped = 0;
        for (const json *object : objects) {
            // Some servers ignore the category asked for and answer the whole
            // catalogue: channels that say they belong elsewhere are left out.
            if (!categoryId.isEmpty() && streamInCategory(*object, categoryId) == false) {
                ++dropped;
                continue;
            }
            T item = T::fromJson(*object);
            if (!(item.*id).isEmpty())
                out.value.append(std::move(item));
        }
        if (dropped > 0)
            log(QStringLiteral("⚠️ El servidor no filtró la categoría %1: %2 canales de otras categorías descartados.")
                    .arg(categoryId)
                    .arg(dropped));
    } catch (const std::exception &e) {
        out.value.clear();
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

} // namespace

std::vector<const json *> liveAnswerObjects(const json *answer)
{
    std::vector<const json *> out;
    if (!answer)
        return out;
    const json *list = nullptr;
    if (answer->is_array()) {
        list = answer;
    } else if (answer->is_object()) {
        // The first non-null of the three wrappers decides; a non-list there
        // is not skipped in favour of a later key.
        for (const char *key : {"categories", "streams", "data"}) {
            if ((list = jsonMember(*answer, key)))
                break;
        }
        if (!list || !list->is_array())
            return out;
    } else {
        return out;
    }
    out.reserve(list->size());
    for (const json &element : *list) {
        if (element.is_object())
            out.push_back(&element);
    }
    return out;
}

LoadResult<LiveCategoryList> categoriesFromAnswer(const json *answer)
{
    return convert<LiveCategory>(answer, &LiveCategory::categoryId);
}

LoadResult<LiveStreamList> streamsFromAnswer(const json *answer, const QString &categoryId)
{
    return convert<LiveStream>(answer, &LiveStream::streamId, categoryId);
}

} // namespace orvo
