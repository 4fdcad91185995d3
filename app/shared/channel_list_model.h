#pragma once
// A list of channels for QML views: the home screen's grid (a filtered view
// of a category), the player's mini guide and the casting panel's carousel.
// It carries the catalogue entities as they are: no stream address is built
// per channel, and nothing in it depends on the stored session.
#include "portal/catalogue/live_entities.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>

namespace orvo {

class ChannelListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        StreamIdRole = Qt::UserRole + 1,
        NameRole,
        StreamIconRole, // empty text when the channel has no logo
        // How many times the channel's identifier appeared earlier in the
        // list (0 for its first appearance), and a key unique in the list
        // built from it: "canal:" + identifier, plus "#n" for a repeat.
        OccurrenceRole,
        ItemKeyRole,
        // A favourite of the signed-in account (the card's star).
        FavouriteRole,
        // Kept in a list of the account but no longer listed by the portal.
        GoneRole,
        // The name of the channel's category, when the list mixes categories
        // (the search in every category); empty otherwise.
        CategoryNameRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // A whole new list, shown in its order.
    void setChannels(const LiveStreamList &channels);
    // Rows `rows` of `all`, in order: filtering never copies the channels.
    // Rows are removed or added at the end and the rest reported as changed,
    // so a view keeps its delegates and only rebinds the ones in sight.
    void setStreams(const LiveStreamList &all, const QList<int> &rows);

    const LiveStream &at(int row) const;
    // The rows shown, as a list of their own.
    LiveStreamList channels() const;

    // What marks a card: whether a channel is a favourite, which channels
    // are gone, and the category names to show (empty: none shown). The
    // rows in place are told of the change.
    void setFavouriteTest(std::function<bool(const QString &streamId)> isFavourite);
    void setGone(QSet<QString> streamIds);
    void setCategoryNames(QHash<QString, QString> namesById);
    // The favourites changed: the stars are drawn again.
    void favouritesChanged();

signals:
    void countChanged();

private:
    int sourceRow(int row) const { return m_allRows ? row : m_rows[row]; }
    void ensureOccurrences() const;

    LiveStreamList m_all;
    QList<int> m_rows;
    bool m_allRows = true; // every entry of m_all, in order (m_rows unused)
    // Worked out on the first request of the occurrence or key roles.
    mutable QList<int> m_occurrences;
    mutable bool m_occurrencesKnown = false;
    std::function<bool(const QString &)> m_isFavourite;
    QSet<QString> m_gone;
    QHash<QString, QString> m_categoryNames;
};

} // namespace orvo
