#pragma once
// The home screen's category column: its entries, the selected one, the one
// the desktop remembers between runs, and which entries the view has built
// (only a built entry has a focus handle to move to).
//
// An entry is an identifier and a name. Today every entry is one of the
// portal's live categories; an entry whose channels come from elsewhere
// (placed before them) is an entry like any other here: where a selected
// entry's channels come from is the catalogue loader's business.
#include "portal/catalogue/live_entities.h"

#include <QAbstractListModel>
#include <QSet>
#include <optional>

namespace orvo {

class HomeScreenContext;

class CategoryListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role { CategoryIdRole = Qt::UserRole + 1, CategoryNameRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setCategories(const LiveCategoryList &list);

private:
    LiveCategoryList m_list;
};

class CategoryList
{
public:
    explicit CategoryList(HomeScreenContext &context);

    QAbstractItemModel *model() { return &m_model; }
    const LiveCategoryList &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // A whole new list. When none is selected, its initial entry is (true
    // then). The view's properties are published before its entries are
    // built, so that the entry to take the first focus is known by then.
    bool setEntries(LiveCategoryList entries);

    std::optional<QString> selectedId() const { return m_selectedId; }
    // The selected entry's position, or -1 (none, or not in the list).
    int selectedIndex() const;
    // Selects `id` (in the list or not); the desktop remembers it at once,
    // so a restart opens on it.
    void select(const QString &id);

    // The view built entry `index` (its focus handle now exists).
    void noteBuilt(int index) { m_built.insert(index); }
    // Where Left from the grid's first column goes: the selected entry's
    // index, or -1 while it has no focus handle (the key is then ignored).
    int indexForLeft() const;

private:
    // The entry to select when the list arrives and none is: the desktop
    // opens where the user left (a category the portal no longer has falls
    // back to the first), a TV device on the first. The list is not empty.
    QString initialId() const;

    HomeScreenContext &m_context;
    LiveCategoryList m_entries;
    CategoryListModel m_model;
    std::optional<QString> m_selectedId;
    QSet<int> m_built;
};

} // namespace orvo
