/*
 * Builds the portal's channel-list answers, either read from a JSON file or generated for a given
 * count. Each stream's JSON text is made once. assemble then joins the texts into the full list
 * and into one list per category, and maps stream ids to Channel. streamsAnswer serves those
 * prebuilt bytes; categoriesJson and streamsJson parse their answers on first use and keep the
 * result.
 */
#include "catalogue.h"

#include <QFile>
#include <stdexcept>

namespace portal {
namespace {
QByteArray dump(const Json &value)
{
    // Compact output. Invalid UTF-8 is replaced rather than making dump throw.
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

const char *const kCategoryNames[] = {
    "Noticias", "Deportes", "Cine", "Series", "Infantil", "Música",
    "Documentales", "Entretenimiento", "Internacional", "Cultura", "Viajes", "Cocina",
};
constexpr int kCategoryNameCount = int(std::size(kCategoryNames));

// A JSON text for our own generated texts (UTF-8 written as it is, as the
// serialiser does without ensure_ascii).
void appendQuoted(QByteArray &out, const QByteArray &text)
{
    out += '"';
    // Only quotes and backslashes are escaped; control characters pass through as they are.
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

QByteArray number(int n) { return QByteArray::number(n); }
} // namespace

// Gives varied num fields. Channel 6 sends the number 5, the same as channel 5. Channel 9 sends no
// num field, channel 10 sends null, and channel 12 sends the text "10". Otherwise even channels
// send text ("4") and odd ones a number (7).
QByteArray generatedNum(int channel)
{
    switch (channel) {
    case 6: return "5";
    case 9: return {};
    case 10: return "null";
    case 12: return "\"10\"";
    default: break;
    }
    return channel % 2 == 0 ? '"' + number(channel) + '"' : number(channel);
}

// Channels 1, 9, 17, ... keep 7 days and 5, 13, 21, ... keep 3; all the others keep none.
int archiveDays(int channel)
{
    if (channel % 8 == 1)
        return 7;
    if (channel % 8 == 5)
        return 3;
    return 0;
}

// A string gives its bare text, null gives an empty string, and anything else its compact JSON, so
// the number 7 becomes "7".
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
    // Parsing failures escape as nlohmann exceptions, as do the runtime errors above and below.
    Json root = Json::parse(data.constBegin(), data.constEnd()); // throws on bad JSON
    if (!root.is_object())
        throw std::runtime_error("the channels file must hold a JSON object");
    // Whatever stands under each key is served as is, even when it is not a list.
    c.m_categoriesAnswer = dump(root.contains("categories") ? root["categories"] : Json::array());
    // A streams value that is not a list is served whole for every category, and no channel
    // becomes known.
    const Json streams = root.contains("streams") ? std::move(root["streams"]) : Json::array();
    if (!streams.is_array()) {
        c.m_streamsAreList = false;
        c.m_allStreamsAnswer = dump(streams);
        return c;
    }
    std::vector<Entry> entries;
    entries.reserve(streams.size());
    for (const Json &s : streams) {
        // Each stream keeps its own serialised text. A category and a channel are taken only from
        // objects, and a channel only when stream_id is present; name is optional.
        Entry e{dump(s), std::nullopt, std::nullopt};
        if (s.is_object()) {
            if (s.contains("category_id"))
                e.categoryId = textForm(s["category_id"]);
            if (s.contains("stream_id"))
                e.channel = Channel{textForm(s["stream_id"]), s.contains("name") ? textForm(s["name"]) : QString()};
        }
        entries.push_back(std::move(e));
    }
    c.assemble(std::move(entries));
    return c;
}

Catalogue Catalogue::generate(int count, int categories, const QString &baseUrl)
{
    Catalogue c;
    categories = std::max(1, categories);
    std::vector<QByteArray> names;
    Json cats = Json::array();
    for (int i = 0; i < categories; ++i) {
        // The names cycle with a suffix, so the 13th category is "Noticias 2".
        std::string name = kCategoryNames[i % kCategoryNameCount];
        if (i >= kCategoryNameCount)
            name += ' ' + std::to_string(i / kCategoryNameCount + 1);
        names.push_back(QByteArray::fromStdString(name));
        Json cat;
        cat["category_id"] = std::to_string(i + 1); // text, as most portals send it
        cat["category_name"] = name;
        cat["parent_id"] = 0;
        cats.push_back(std::move(cat));
    }
    c.m_categoriesAnswer = dump(cats);
    // Each channel is written straight as text: building a JSON value per
    // channel made a list of the largest portals' size take seconds.
    const QByteArray logoBase = baseUrl.toUtf8() + "/logos/";
    std::vector<Entry> entries;
    entries.reserve(size_t(std::max(0, count)));
    for (int i = 1; i <= count; ++i) {
        // Channels go round the categories; with 5 categories, channel 7 lands in index 1,
        // Deportes, id "2".
        const int cat = (i - 1) % categories;
        const QByteArray id = number(i);
        const QByteArray name = "Canal " + id + ' ' + names[size_t(cat)];
        const QByteArray categoryId = number(cat + 1);
        QByteArray o;
        o.reserve(320);
        o += '{';
        if (const QByteArray num = generatedNum(i); !num.isEmpty())
            o += "\"num\":" + num + ',';
        o += "\"name\":";
        appendQuoted(o, name);
        o += ",\"stream_type\":\"live\",\"stream_id\":" + id; // a number, while category ids are texts
        // A couple of channels without a logo, as real lists have.
        o += ",\"stream_icon\":";
        // Channel 3 sends an empty icon and channel 7 a null one; every fifth channel has a null
        // epg_channel_id.
        if (i == 3)
            o += "\"\"";
        else if (i == 7)
            o += "null";
        else
            appendQuoted(o, logoBase + id + ".png");
        o += ",\"epg_channel_id\":";
        if (i % 5 == 0)
            o += "null";
        else
            appendQuoted(o, "canal" + id + ".es");
        o += ",\"added\":\"1700000000\",\"category_id\":";
        appendQuoted(o, categoryId);
        o += ",\"custom_sid\":\"\",\"tv_archive\":";
        const int days = archiveDays(i);
        // Archives in both forms portals use: numbers, and numbers as text.
        const bool asText = i % 8 == 5;
        // Channels with 3 days send their archive as text: channel 5 gives "1" and "3", channel 9
        // gives 1 and 7, and channel 2 gives 0 and 0.
        o += days == 0 ? QByteArray("0") : asText ? QByteArray("\"1\"") : QByteArray("1");
        o += ",\"direct_source\":\"\",\"tv_archive_duration\":";
        o += asText ? '"' + number(days) + '"' : number(days);
        o += '}';
        entries.push_back({std::move(o), QString::fromLatin1(categoryId),
                           Channel{QString::fromLatin1(id), QString::fromUtf8(name)}});
    }
    c.assemble(std::move(entries));
    return c;
}

namespace {
// The JSON list of `pieces` (positions in `entries`), written once into a
// buffer of the right size.
template <typename Entries>
QByteArray listOf(const Entries &entries, const QList<qsizetype> *pieces)
{
    const qsizetype count = pieces ? pieces->size() : qsizetype(entries.size());
    auto at = [&](qsizetype i) -> const QByteArray & { return entries[size_t(pieces ? (*pieces)[i] : i)].json; };
    // Two brackets plus one comma per piece, which is one more than needed; the reserve is never
    // short.
    qsizetype size = 2 + count;
    for (qsizetype i = 0; i < count; ++i)
        size += at(i).size();
    QByteArray out;
    out.reserve(size);
    out += '[';
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += at(i);
    }
    out += ']';
    return out;
}
} // namespace

// Entries without a category id appear only in the full list. Channels with an empty id are
// skipped, and for a repeated id the later entry replaces the earlier.
void Catalogue::assemble(std::vector<Entry> entries)
{
    QHash<QString, QList<qsizetype>> groups;
    m_channels.reserve(qsizetype(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &e = entries[i];
        if (e.categoryId)
            groups[*e.categoryId].append(qsizetype(i));
        if (e.channel && !e.channel->id.isEmpty())
            m_channels.insert(e.channel->id, std::move(*e.channel));
    }
    m_allStreamsAnswer = listOf(entries, nullptr);
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        m_byCategory.insert(it.key(), listOf(entries, &it.value()));
}

QByteArray Catalogue::streamsAnswer(const QString &categoryId) const
{
    // An empty category, or streams that were not a list, get the full answer; an unknown category
    // gets an empty list.
    if (categoryId.isEmpty() || !m_streamsAreList)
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

const Json &Catalogue::categoriesJson() const
{
    // Parsing with exceptions off: invalid text yields a discarded value, which is cached like any
    // other.
    if (!m_categories)
        m_categories = Json::parse(m_categoriesAnswer.constData(), m_categoriesAnswer.constData() + m_categoriesAnswer.size(), nullptr, false);
    return *m_categories;
}

const Json &Catalogue::streamsJson() const
{
    if (!m_streams)
        m_streams = Json::parse(m_allStreamsAnswer.constData(), m_allStreamsAnswer.constData() + m_allStreamsAnswer.size(), nullptr, false);
    return *m_streams;
}

} // namespace portal
