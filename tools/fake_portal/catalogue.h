#pragma once
// The portal's categories and channels, and the JSON answers built from them.
// Answers are serialised once and kept: a 50,000-channel list is ~15 MB.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace portal {

using Json = nlohmann::ordered_json;

struct Channel
{
    QString id;   // text form of stream_id
    QString name; // text form of name
};

// The generated list's channel numbers, guide keys and archives, by the
// channel's 1-based position N, as they appear in its JSON: the text of the
// value, or empty when the member is left out.
//   num: N, as a number for odd N and as text for even N, except 6 (5, a
//   duplicate of channel 5), 9 (left out), 10 (null) and 12 ("10", so that
//   channel 10's position is another channel's number);
//   epg_channel_id: "canalN.es", null for every fifth channel;
//   tv_archive / tv_archive_duration: see archiveDays().
QByteArray generatedNum(int channel);
// Days of archive that generated channel N keeps (0: no archive): 7 days for
// N = 1, 9, 17, ... (sent as numbers), 3 days for N = 5, 13, 21, ... (sent as
// texts, "1" and "3"). Whatever serves the archive follows the same rule.
int archiveDays(int channel);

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
    // The lists as served, read back from the answers on first use (the
    // playlist routes want them; the API answers are kept as text).
    const Json &categoriesJson() const;
    const Json &streamsJson() const;
    qsizetype channelCount() const { return m_channels.size(); }

private:
    // One channel object as served, and where it belongs.
    struct Entry {
        QByteArray json;
        std::optional<QString> categoryId; // text form of category_id, when present
        std::optional<Channel> channel;    // when it has a stream_id
    };
    // Makes every answer up front from the channels' pieces: joined with
    // commas they are byte for byte what dumping the whole list gives.
    void assemble(std::vector<Entry> entries);

    QByteArray m_categoriesAnswer;
    bool m_streamsAreList = true; // a file may hold anything under "streams"
    QByteArray m_allStreamsAnswer;
    QHash<QString, QByteArray> m_byCategory;
    QHash<QString, Channel> m_channels;
    mutable std::optional<Json> m_categories;
    mutable std::optional<Json> m_streams;
};

} // namespace portal
