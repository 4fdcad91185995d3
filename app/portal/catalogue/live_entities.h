#pragma once
// Immutable catalogue entities; identifiers are held as text whatever JSON
// type the portal used. They are built from the portal's answers in
// live_answer.cpp.
#include <QList>
#include <QString>
#include <QMetaType>
#include <optional>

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

using LiveCategoryList = QList<LiveCategory>;
using LiveStreamList = QList<LiveStream>;

} // namespace orvo

Q_DECLARE_METATYPE(orvo::LiveCategory)
Q_DECLARE_METATYPE(orvo::LiveStream)
