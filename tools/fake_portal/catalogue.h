#pragma once
// The portal's categories and channels, and the JSON answers built from them.
// Answers are serialised once and kept: a 50,000-channel list is ~15 MB.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace portal {

using Json = nlohmann::ordered_json;

struct Channel
{
    QString id;   // text form of stream_id
    QString name; // text form of name
};

class Catalogue
{
public:
    // Reads {"categories":[...],"streams":[...]}; throws std::runtime_error.
    static Catalogue fromFile(const QString &path);
    // `count` channels "Canal N <category>" over `categories` categories,
    // with logos served from `baseUrl`/logos/ID.png.
    static Catalogue generate(int count, int categories, const QString &baseUrl);

    // The ordinary rendering of a value as text: strings unchanged, numbers
    // as written by the serialiser ("1.0" stays a real), null as empty.
    static QString textForm(const Json &value);

    QByteArray categoriesAnswer() const { return m_categoriesAnswer; }
    // All channels when `categoryId` is empty.
    QByteArray streamsAnswer(const QString &categoryId) const;
    std::optional<Channel> channel(const QString &id) const;
    // The lists as given or generated.
    const Json &categoriesJson() const { return m_categories; }
    const Json &streamsJson() const { return m_streams; }
    qsizetype channelCount() const { return m_channels.size(); }

private:
    void index();

    Json m_categories = Json::array();
    Json m_streams = Json::array();
    QByteArray m_categoriesAnswer;
    QByteArray m_allStreamsAnswer;
    QHash<QString, QByteArray> m_byCategory;
    QHash<QString, Channel> m_channels;
};

} // namespace portal
