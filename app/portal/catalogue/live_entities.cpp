#include "portal/catalogue/live_entities.h"

#include "core/platform/bounded_json.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace orvo {

namespace {

using json = nlohmann::json;

// First non-null value among the keys, in order.
const json *firstOf(const json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (const json *v = jsonMember(object, key))
            return v;
    }
    return nullptr;
}

// The ordinary text rendering of a JSON value: texts as they are, integers
// without a fraction, reals with one ("1.0"), booleans as words.
QString textForm(const json *value)
{
    if (!value)
        return {};
    switch (value->type()) {
    case json::value_t::string:
        return QString::fromStdString(value->get_ref<const std::string &>());
    case json::value_t::number_integer:
        return QString::number(value->get<qint64>());
    case json::value_t::number_unsigned:
        return QString::number(value->get<quint64>());
    case json::value_t::boolean:
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // Reals keep their fraction ("1.0"); objects and lists are rendered
        // as compact JSON, without recursion.
        return jsonTextForm(*value);
    }
}

// An identifier as a portal may write it: a non-empty text or a number.
std::optional<QString> categoryIdOf(const json &value)
{
    if (value.is_string() || value.is_number()) {
        QString id = textForm(&value);
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> streamInCategory(const json &object, const QString &categoryId)
{
    bool carries = false;
    if (const json *single = jsonMember(object, "category_id")) {
        if (const std::optional<QString> id = categoryIdOf(*single)) {
            if (*id == categoryId)
                return true;
            carries = true;
        }
    }
    if (const json *list = jsonMember(object, "category_ids"); list && list->is_array()) {
        for (const json &element : *list) {
            if (const std::optional<QString> id = categoryIdOf(element)) {
                if (*id == categoryId)
                    return true;
                carries = true;
            }
        }
    }
    if (!carries)
        return std::nullopt;
    return false;
}

LiveCategory LiveCategory::fromJson(const json &object)
{
    LiveCategory c;
    c.categoryId = textForm(firstOf(object, {"category_id", "categoryId"}));
    c.categoryName = textForm(firstOf(object, {"category_name", "categoryName", "name"}));
    return c;
}

LiveStream LiveStream::fromJson(const json &object)
{
    LiveStream s;
    s.streamId = textForm(firstOf(object, {"stream_id", "streamId"}));
    s.name = textForm(jsonMember(object, "name"));
    // The logo must be text: the second key is only consulted when the first
    // is absent or null, and any other type fails the whole list.
    if (const json *icon = firstOf(object, {"stream_icon", "streamIcon"})) {
        if (!icon->is_string())
            throw std::invalid_argument(std::string("stream_icon: expected text, got ") + icon->type_name());
        s.streamIcon = QString::fromStdString(icon->get_ref<const std::string &>());
    }
    return s;
}

} // namespace orvo
