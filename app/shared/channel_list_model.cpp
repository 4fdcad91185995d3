/*
 * A list model that shows either every entry of m_all (m_allRows) or the entries whose indices are
 * in m_rows, in that order. sourceRow() maps a view row to an entry. Occurrence numbers are worked
 * out lazily over the shown rows and dropped whenever the list changes. The favourite, gone and
 * category setters each notify only their own role across the rows in place.
 */
#include "shared/channel_list_model.h"

#include <QHash>
#include <algorithm>

namespace orvo {

int ChannelListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // In filtered mode the count is that of m_rows, not of m_all.
    return int(m_allRows ? m_all.size() : m_rows.size());
}

const LiveStream &ChannelListModel::at(int row) const { return m_all[sourceRow(row)]; }

LiveStreamList ChannelListModel::channels() const
{
    if (m_allRows)
        return m_all;
    LiveStreamList out;
    out.reserve(m_rows.size());
    for (int row : m_rows)
        out.append(m_all[row]);
    return out;
}

QVariant ChannelListModel::data(const QModelIndex &index, int role) const
{
    // A row at or past the count gets no data, since at() would otherwise index past the list.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LiveStream &s = at(index.row());
    switch (role) {
    case StreamIdRole: return s.streamId;
    case NameRole: return s.name;
    case StreamIconRole: return s.streamIcon.value_or(QString());
    case OccurrenceRole:
        ensureOccurrences();
        // value() gives 0 for a row that has no entry.
        return m_occurrences.value(index.row());
    case ItemKeyRole: {
        ensureOccurrences();
        const int n = m_occurrences.value(index.row());
        const QString key = QStringLiteral("canal:") + s.streamId;
        // For the list A, B, A the keys are "canal:A", "canal:B" and "canal:A#1".
        return n > 0 ? key + QLatin1Char('#') + QString::number(n) : key;
    }
    // Without a favourite test no channel is shown as a favourite.
    case FavouriteRole: return m_isFavourite ? m_isFavourite(s.streamId) : false;
    case GoneRole: return m_gone.contains(s.streamId);
    case CategoryNameRole: return m_categoryNames.value(s.categoryId);
    default: return {};
    }
}

QHash<int, QByteArray> ChannelListModel::roleNames() const
{
    return {{StreamIdRole, "streamId"},
            {NameRole, "name"},
            {StreamIconRole, "streamIcon"},
            {OccurrenceRole, "occurrence"},
            {ItemKeyRole, "itemKey"},
            {FavouriteRole, "isFavourite"},
            {GoneRole, "isGone"},
            {CategoryNameRole, "categoryName"}};
}

void ChannelListModel::setFavouriteTest(std::function<bool(const QString &)> isFavourite)
{
    m_isFavourite = std::move(isFavourite);
    favouritesChanged();
}

void ChannelListModel::favouritesChanged()
{
    // An empty list sends nothing, because index(-1) would be invalid.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {FavouriteRole});
}

void ChannelListModel::setGone(QSet<QString> streamIds)
{
    // An equal set changes nothing on screen, so the signal is skipped and no rows are rebound.
    if (streamIds == m_gone)
        return;
    m_gone = std::move(streamIds);
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {GoneRole});
}

void ChannelListModel::setCategoryNames(QHash<QString, QString> namesById)
{
    if (namesById == m_categoryNames)
        return;
    m_categoryNames = std::move(namesById);
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {CategoryNameRole});
}

void ChannelListModel::ensureOccurrences() const
{
    if (m_occurrencesKnown)
        return;
    const int n = rowCount();
    QHash<QString, int> seen;
    seen.reserve(n);
    m_occurrences.resize(n);
    for (int row = 0; row < n; ++row)
        m_occurrences[row] = seen[at(row).streamId]++;
    m_occurrencesKnown = true;
}

void ChannelListModel::setChannels(const LiveStreamList &channels)
{
    const int before = rowCount();
    // A reset, because a whole new list keeps no relation to the old rows. countChanged is sent
    // only when the size actually changed.
    beginResetModel();
    m_all = channels;
    m_rows.clear();
    m_allRows = true;
    m_occurrences.clear();
    m_occurrencesKnown = false;
    endResetModel();
    if (rowCount() != before)
        emit countChanged();
}

void ChannelListModel::setStreams(const LiveStreamList &all, const QList<int> &rows)
{
    const int oldCount = rowCount();
    const int newCount = int(rows.size());
    auto assign = [&] {
        m_all = all;
        m_rows = rows;
        m_allRows = false;
        m_occurrences.clear();
        m_occurrencesKnown = false;
    };
    // Example: going from 10 rows to 4 removes rows 4 to 9, then reports rows 0 to 3 as changed.
    // The data is swapped between the begin and end calls so that views see the new count when the
    // removal ends.
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        assign();
        endRemoveRows();
    } else if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        assign();
        endInsertRows();
    } else {
        assign();
    }
    const int common = std::min(oldCount, newCount);
    if (common > 0)
        emit dataChanged(index(0), index(common - 1));
    if (newCount != oldCount)
        emit countChanged();
}

} // namespace orvo
