#pragma once
// Immutable catalogue entities; identifiers are held as text whatever JSON
// type the portal used. They are built from the portal's answers in
// live_answer.cpp.
#include <QList>
#include <QString>
#include <QMetaType>
#include <optional>
#include <string_view>

namespace orvo {

struct LiveCategory {
    QString categoryId;
    QString categoryName;
    bool operator==(const LiveCategory &) const = default;
};

struct LiveStream {
    QString streamId;
    QString name;
    std::optional<QString> streamIcon;
    bool operator==(const LiveStream &) const = default;
};

// Builds the texts of one entity in a single allocation: each text is a
// QString of its own over a slice of one shared, reference-counted block, so
// a channel costs one allocation instead of three, and copies of it (the
// grid, the player's list, QML) share the block like any QString data. A
// text that is changed detaches as usual.
class PackedTexts
{
public:
    // Room for texts of `utf8Bytes` UTF-8 bytes in all, `count` of them.
    PackedTexts(qsizetype utf8Bytes, int count);
    ~PackedTexts();
    PackedTexts(const PackedTexts &) = delete;
    PackedTexts &operator=(const PackedTexts &) = delete;

    // The next text, from UTF-8 (malformed sequences become U+FFFD).
    QString add(std::string_view utf8);

private:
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
