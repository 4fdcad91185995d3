#pragma once
// Immutable catalogue entities; identifiers are held as text whatever JSON
// type the portal used. They are built from the portal's answers in
// live_answer.cpp.
#include <QList>
#include <QMap>
#include <QString>
#include <QMetaType>
#include <memory>
#include <optional>
#include <string_view>

namespace orvo {

struct LiveCategory {
    QString categoryId;
    QString categoryName;
    bool operator==(const LiveCategory &) const = default;
};

// What a playlist adds to one of its channels beyond its address: the
// request headers to send with every open of it (libmpv, casting) and how to
// catch up on it. Channels with the same ones share one value.
struct ChannelOptions {
    // "User-Agent", "Referer" and any other header the playlist names.
    QMap<QString, QString> headers;
    // The playlist's "catchup" attribute as read (lower case: "default",
    // "append", "shift", "flussonic", "xc", ...) and its "catchup-source".
    QString catchUpMode;
    QString catchUpSource;
    bool operator==(const ChannelOptions &) const = default;
};

// A shared ChannelOptions compared by value; null when there are none.
class SharedChannelOptions
{
public:
    SharedChannelOptions() = default;
    explicit SharedChannelOptions(std::shared_ptr<const ChannelOptions> options) : m_options(std::move(options)) {}
    const ChannelOptions *get() const { return m_options.get(); }
    const ChannelOptions *operator->() const { return m_options.get(); }
    explicit operator bool() const { return bool(m_options); }
    bool operator==(const SharedChannelOptions &other) const
    {
        return m_options == other.m_options || (m_options && other.m_options && *m_options == *other.m_options);
    }

private:
    std::shared_ptr<const ChannelOptions> m_options;
};

struct LiveStream {
    QString streamId;
    QString name;
    std::optional<QString> streamIcon;
    // (The fields below have initializers, so that a list of the first
    // three still sets the rest without a warning.)
    // The category the portal files the channel under ("category_id", else
    // the first of "category_ids"; in a list asked for one category, that
    // category when the channel names none); empty when unknown.
    QString categoryId{};
    // The portal's channel number ("num"): a positive whole number, written
    // as a number or as text; none when absent, zero or unreadable.
    std::optional<int> num{};
    // The channel's key in the programme guide ("epg_channel_id"); empty
    // when the portal gives none.
    QString epgChannelId{};
    // Whether the portal keeps past programmes ("tv_archive"), and for how
    // many days ("tv_archive_duration"; 0 when not given or unreadable).
    bool hasArchive = false;
    int archiveDays = 0;
    // A playlist's channel: the address to open, as the playlist gives it
    // (made absolute), and its headers and catch-up rule. Empty for a
    // portal's channel, whose address is built from the session.
    QString streamUrl{};
    SharedChannelOptions options{};
    bool operator==(const LiveStream &) const = default;
};

// Builds the texts of many entities in a few large blocks: each text is a
// QString of its own over a slice of a shared, reference-counted block, so a
// list of channels costs a handful of allocations instead of three per
// channel, and copies of a text (the grid, the player's list, QML) share the
// block like any QString data. A text that is changed detaches as usual. A
// block lives as long as any of its texts: one text kept after its list is
// gone keeps its block (at most kBlockChars characters) too.
class PackedTexts
{
public:
    static constexpr qsizetype kBlockChars = 4 * 1024 * 1024;

    // `expectedUtf8Bytes`: about how much UTF-8 will be added in all (the
    // size of the answer the texts come from will do); the first block is
    // no larger than that.
    explicit PackedTexts(qsizetype expectedUtf8Bytes);
    ~PackedTexts();
    PackedTexts(const PackedTexts &) = delete;
    PackedTexts &operator=(const PackedTexts &) = delete;

    // Room for the next `count` texts, of `utf8Bytes` UTF-8 bytes in all.
    void reserve(qsizetype utf8Bytes, int count);
    // The next text, from UTF-8 (malformed sequences become U+FFFD); room
    // for it must have been reserved.
    QString add(std::string_view utf8);

private:
    void release();

    qsizetype m_nextBlockChars;
    QTypedArrayData<char16_t> *m_header = nullptr;
    char16_t *m_data = nullptr;
    qsizetype m_used = 0;
    qsizetype m_capacity = 0;
};

using LiveCategoryList = QList<LiveCategory>;
using LiveStreamList = QList<LiveStream>;

} // namespace orvo

Q_DECLARE_METATYPE(orvo::LiveCategory)
Q_DECLARE_METATYPE(orvo::LiveStream)
