#pragma once
// Immutable catalogue entities; identifiers are held as text whatever JSON
// type the portal used.
#include <QList>
#include <QString>
#include <QMetaType>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace orvo {

struct LiveCategory {
    QString categoryId;
    QString categoryName;
    static LiveCategory fromJson(const nlohmann::json &object);
    bool operator==(const LiveCategory &) const = default;
};

struct LiveStream {
    QString streamId;
    QString name;
    std::optional<QString> streamIcon;
    static LiveStream fromJson(const nlohmann::json &object); // throws on a bad icon type
    bool operator==(const LiveStream &) const = default;
};

// Whether a channel object of a channel answer belongs to `categoryId` by its
// own "category_id" (text or number) or "category_ids" list; none when it
// carries neither, so nothing can be said.
std::optional<bool> streamInCategory(const nlohmann::json &object, const QString &categoryId);

using LiveCategoryList = QList<LiveCategory>;
using LiveStreamList = QList<LiveStream>;

} // namespace orvo

Q_DECLARE_METATYPE(orvo::LiveCategory)
Q_DECLARE_METATYPE(orvo::LiveStream)
