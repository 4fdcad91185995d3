#include "catalogue.h"

#include <QFile>
#include <stdexcept>

namespace portal {
namespace {
QByteArray dump(const Json &value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

const char *const kCategoryNames[] = {
    "Noticias", "Deportes", "Cine", "Series", "Infantil", "Música",
    "Documentales", "Entretenimiento", "Internacional", "Cultura", "Viajes", "Cocina",
};
constexpr int kCategoryNameCount = int(std::size(kCategoryNames));
} // namespace

QString Catalogue::textForm(const Json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Catalogue Catalogue::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray data = file.readAll();
    Catalogue c;
    Json root = Json::parse(data.constBegin(), data.constEnd()); // throws on bad JSON
    if (!root.is_object())
        throw std::runtime_error("the channels file must hold a JSON object");
    // Whatever stands under each key is served as is, even when it is not a list.
    if (root.contains("categories"))
        c.m_categories = std::move(root["categories"]);
    if (root.contains("streams"))
        c.m_streams = std::move(root["streams"]);
    c.index();
    return c;
}

Catalogue Catalogue::generate(int count, int categories, const QString &baseUrl)
{
    Catalogue c;
    categories = std::max(1, categories);
    std::vector<std::string> names;
    for (int i = 0; i < categories; ++i) {
        std::string name = kCategoryNames[i % kCategoryNameCount];
        if (i >= kCategoryNameCount)
            name += ' ' + std::to_string(i / kCategoryNameCount + 1);
        names.push_back(name);
        Json cat;
        cat["category_id"] = std::to_string(i + 1); // text, as most portals send it
        cat["category_name"] = name;
        cat["parent_id"] = 0;
        c.m_categories.push_back(std::move(cat));
    }
    const std::string logoBase = baseUrl.toStdString() + "/logos/";
    c.m_streams.get_ref<Json::array_t &>().reserve(size_t(std::max(0, count)));
    for (int i = 1; i <= count; ++i) {
        const int cat = (i - 1) % categories;
        Json s;
        s["num"] = i;
        s["name"] = "Canal " + std::to_string(i) + ' ' + names[size_t(cat)];
        s["stream_type"] = "live";
        s["stream_id"] = i; // a number, while category ids are texts
        // A couple of channels without a logo, as real lists have.
        if (i == 3)
            s["stream_icon"] = "";
        else if (i == 7)
            s["stream_icon"] = nullptr;
        else
            s["stream_icon"] = logoBase + std::to_string(i) + ".png";
        s["epg_channel_id"] = nullptr;
        s["added"] = "1700000000";
        s["category_id"] = std::to_string(cat + 1);
        s["custom_sid"] = "";
        s["tv_archive"] = 0;
        s["direct_source"] = "";
        s["tv_archive_duration"] = 0;
        c.m_streams.push_back(std::move(s));
    }
    c.index();
    return c;
}

void Catalogue::index()
{
    m_categoriesAnswer = dump(m_categories);
    m_allStreamsAnswer = dump(m_streams);
    if (m_categories.is_array()) {
        for (const Json &cat : m_categories) {
            if (cat.is_object() && cat.contains("category_id"))
                m_knownCategories.insert(textForm(cat["category_id"]), true);
        }
    }
    if (m_streams.is_array()) {
        m_channels.reserve(qsizetype(m_streams.size()));
        for (const Json &s : m_streams) {
            if (!s.is_object() || !s.contains("stream_id"))
                continue;
            Channel ch;
            ch.id = textForm(s["stream_id"]);
            ch.name = s.contains("name") ? textForm(s["name"]) : QString();
            if (!ch.id.isEmpty())
                m_channels.insert(ch.id, ch);
        }
    }
}

QByteArray Catalogue::streamsAnswer(const QString &categoryId)
{
    if (categoryId.isEmpty() || !m_streams.is_array())
        return m_allStreamsAnswer;
    if (auto it = m_byCategory.constFind(categoryId); it != m_byCategory.constEnd())
        return *it;
    Json filtered = Json::array();
    for (const Json &s : m_streams) {
        if (s.is_object() && s.contains("category_id") && textForm(s["category_id"]) == categoryId)
            filtered.push_back(s);
    }
    QByteArray answer = dump(filtered);
    // Cache only real categories, so odd client input cannot grow the cache.
    if (m_knownCategories.contains(categoryId))
        m_byCategory.insert(categoryId, answer);
    return answer;
}

std::optional<Channel> Catalogue::channel(const QString &id) const
{
    auto it = m_channels.constFind(id);
    if (it == m_channels.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace portal
