#pragma once
// The home screen's loading: the categories, the selected category's
// channels, and the reload behind "Actualizar" with its two messages. It
// holds what the view shows meanwhile (the progress indicators, the red
// error text) and hands what arrives to the category column, the search
// and the grid. An answer that arrives once another category is selected is
// dropped, so the grid always shows the selected category.
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace orvo {

class CategoryList;
class ChannelGrid;
class ChannelSearch;
class HomeScreenContext;
class SavedChannelLists;

class CatalogueLoader : public QObject
{
    Q_OBJECT
public:
    // How long each message of a reload stays.
    static constexpr int kRefreshingMessageMs = 1000;
    static constexpr int kRefreshedMessageMs = 4000;

    CatalogueLoader(HomeScreenContext &context, CategoryList &categories, SavedChannelLists &lists,
                    ChannelSearch &search, ChannelGrid &grid, QObject *parent = nullptr);

    bool isLoadingCategories() const { return m_isLoadingCategories; }
    bool isLoadingChannels() const { return m_isLoadingChannels; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // The categories; once they arrive, the initial one is selected when
    // none is. `done` runs once the answer was handled (or dropped).
    void loadCategories(std::function<void()> done = {});
    // Selects `categoryId` and loads its channels, unless they are the ones
    // shown. `done` as above.
    void loadChannels(const QString &categoryId, std::function<void()> done = {});
    // "Actualizar": the selected category's channels again (the categories
    // when there are none), between "Actualizando canales..." and "Lista
    // actualizada".
    void refresh();
    // A kept list ("Favoritos", "Recientes") changed: the column gains or
    // loses its entry, and the grid shows the list again while it is the
    // selected entry (the cursor stays).
    void savedListChanged();

private:
    // The reload itself: the list is emptied first, so that the progress
    // indicator shows and the load is not skipped as "already loaded".
    void reload(std::function<void()> done);
    // The selected kept list's channels, shown at once.
    void showSavedList(const QString &id);

    HomeScreenContext &m_context;
    CategoryList &m_categories;
    SavedChannelLists &m_lists;
    LiveCategoryList m_portalCategories;
    ChannelSearch &m_search;
    ChannelGrid &m_grid;
    bool m_isLoadingCategories = true;
    bool m_isLoadingChannels = false;
    std::optional<QString> m_errorMessage;
};

} // namespace orvo
