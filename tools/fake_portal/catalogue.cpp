#include "catalogue.h"

#include "archive.h"

#include <QFile>
#include <algorithm>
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

int wholeNumber(const Json &value)
{
    bool ok = false;
    const int n = Catalogue::textForm(value).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The archive as the list serves it, numbers or texts: days when
// tv_archive is 1 and tv_archive_duration a positive number, else 0.
int archiveDaysOf(const Json &stream)
{
    if (!stream.contains("tv_archive") || wholeNumber(stream["tv_archive"]) != 1 || !stream.contains("tv_archive_duration"))
        return 0;
    return std::clamp(wholeNumber(stream["tv_archive_duration"]), 0, 365);
}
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
        s["tv_archive"] = archiveDays(i) > 0 ? 1 : 0;
        s["direct_source"] = "";
        s["tv_archive_duration"] = archiveDays(i);
        c.m_streams.push_back(std::move(s));
    }
    c.index();
    return c;
}

void Catalogue::index()
{
    m_categoriesAnswer = dump(m_categories);
    if (!m_streams.is_array()) {
        m_allStreamsAnswer = dump(m_streams);
        return;
    }
    // Every answer is made up front from per-channel pieces: joined with commas
    // they are byte for byte what dumping the whole list gives.
    QHash<QString, QList<QByteArray>> groups;
    QList<QByteArray> all;
    all.reserve(qsizetype(m_streams.size()));
    m_channels.reserve(qsizetype(m_streams.size()));
    for (const Json &s : m_streams) {
        all.append(dump(s));
        if (!s.is_object())
            continue;
        if (s.contains("category_id"))
            groups[textForm(s["category_id"])].append(all.last());
        if (!s.contains("stream_id"))
            continue;
        Channel ch;
        ch.id = textForm(s["stream_id"]);
        ch.name = s.contains("name") ? textForm(s["name"]) : QString();
        ch.archiveDays = archiveDaysOf(s);
        if (!ch.id.isEmpty())
            m_channels.insert(ch.id, ch);
    }
    m_allStreamsAnswer = '[' + all.join(',') + ']';
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        m_byCategory.insert(it.key(), '[' + it.value().join(',') + ']');
}

QByteArray Catalogue::streamsAnswer(const QString &categoryId) const
{
    if (categoryId.isEmpty() || !m_streams.is_array())
        return m_allStreamsAnswer;
    return m_byCategory.value(categoryId, QByteArrayLiteral("[]"));
}

std::optional<Channel> Catalogue::channel(const QString &id) const
{
    auto it = m_channels.constFind(id);
    if (it == m_channels.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace portal
