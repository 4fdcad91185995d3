/*
 * Holds the category column: the entries with a flat list model for QML, the selected id, and
 * which entries the view has built. setEntries picks the initial selection only when none exists,
 * from the remembered id on desktop or the first entry otherwise. select() both changes the
 * selection and, off TV devices, stores it in the preferences for the next run.
 */
#include "features/live/presentation/screens/category_list.h"

#include "features/live/presentation/screens/home_screen_context.h"
#include "portal/session/stored_session.h"

namespace orvo {

int CategoryListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no index has children.
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant CategoryListModel::data(const QModelIndex &index, int role) const
{
    // A valid index has a non-negative row, so only rows past the end need the check.
    if (!index.isValid() || index.row() >= m_list.size())
        return {};
    const LiveCategory &c = m_list[index.row()];
    switch (role) {
    case CategoryIdRole: return c.categoryId;
    case CategoryNameRole: return c.categoryName;
    default: return {};
    }
}

QHash<int, QByteArray> CategoryListModel::roleNames() const
{
    return {{CategoryIdRole, "categoryId"}, {CategoryNameRole, "categoryName"}};
}

void CategoryListModel::setCategories(const LiveCategoryList &list)
{
    // A full reset, since the whole list is replaced at once.
    beginResetModel();
    m_list = list;
    endResetModel();
}

CategoryList::CategoryList(HomeScreenContext &context) : m_context(context) {}

bool CategoryList::setEntries(LiveCategoryList entries)
{
    m_entries = std::move(entries);
    // An existing selection is kept even when the new list lacks it; selectedIndex() then gives
    // -1.
    const bool selectInitial = !m_entries.isEmpty() && !m_selectedId;
    if (selectInitial)
        m_selectedId = initialId();
    // The list is shown before its entries are built, so the first entry can
    // take focus.
    m_context.publish();
    m_model.setCategories(m_entries);
    return selectInitial;
}

int CategoryList::selectedIndex() const
{
    if (!m_selectedId)
        return -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].categoryId == *m_selectedId)
            return int(i);
    }
    return -1;
}

void CategoryList::select(const QString &id)
{
    m_selectedId = id;
    if (!m_context.isTelevisionDevice())
        stored_session::rememberCategory(m_context.preferences(), id);
}

QString CategoryList::initialId() const
{
    if (!m_context.isTelevisionDevice()) {
        const QString last = stored_session::lastCategoryId(m_context.preferences());
        // For example, a remembered id that the portal no longer lists matches no entry, so the
        // first entry is chosen.
        for (const LiveCategory &c : m_entries) {
            if (!last.isEmpty() && c.categoryId == last)
                return last;
        }
    }
    return m_entries.first().categoryId;
}

int CategoryList::indexForLeft() const
{
    const int i = selectedIndex();
    // Left is ignored until the view has built the selected entry's delegate, since before then it
    // has no focus handle.
    if (i < 0 || !m_built.contains(i))
        return -1;
    return i;
}

} // namespace orvo
