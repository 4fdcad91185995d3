/*
 * Loads the home screen's categories and then the selected category's channels through the
 * context's catalogue, keeping the loading flags and error text that publish() pushes to the view.
 * Kept lists are built locally from SavedChannelLists and skip the catalogue. Each channel answer
 * is checked against the selected id before it reaches ChannelSearch. Arrived channels go through
 * ChannelSearch::prepare, and they are shown only if their category is still selected. refresh()
 * and savedListChanged() reuse loadChannels, so the same stale-answer checks apply.
 */
#include "features/live/presentation/screens/catalogue_loader.h"

#include "core/platform/navigator.h"
#include "core/platform/scheduler.h"
#include "features/live/presentation/screens/category_list.h"
#include "features/live/presentation/screens/channel_grid.h"
#include "features/live/presentation/screens/channel_search.h"
#include "features/live/presentation/screens/home_screen_context.h"
#include "features/live/presentation/screens/saved_channel_lists.h"
#include "portal/catalogue/all_channels_catalogue.h"
#include "portal/catalogue/live_repository.h"

#include <algorithm>

namespace orvo {

CatalogueLoader::CatalogueLoader(HomeScreenContext &context, CategoryList &categories, SavedChannelLists &lists,
                                 ChannelSearch &search, ChannelGrid &grid, QObject *parent)
    : QObject(parent), m_context(context), m_categories(categories), m_lists(lists), m_search(search), m_grid(grid)
{
}

void CatalogueLoader::loadCategories(std::function<void()> done)
{
    m_isLoadingCategories = true;
    m_errorMessage.reset();
    // Published before the request so the view shows the progress indicator and clears an earlier
    // error while the categories are on their way.
    m_context.publish();
    // Bound to this object: the answer is dropped with the screen.
    m_context.catalogue().getLiveCategories(this, [this, done](LoadResult<LiveCategoryList> result) {
        m_isLoadingCategories = false;
        if (!result.ok()) {
            m_errorMessage = QStringLiteral("Error al cargar categorías");
            m_context.publish();
        } else if (m_portalCategories = std::move(result.value);
                   m_categories.setEntries(m_lists.withLists(m_portalCategories))) {
            // setEntries returns true only when it had to pick the initial entry, so selectedId()
            // is set here; when a category was already selected, its channels are not reloaded by
            // this answer.
            loadChannels(*m_categories.selectedId());
        }
        // Done with the categories: the channels may still be on their way.
        if (done)
            done();
    });
}

void CatalogueLoader::loadChannels(const QString &categoryId, std::function<void()> done)
{
    // The "already loaded" shortcut: reload() empties the search first so that the same category
    // is fetched again.
    if (m_categories.selectedId() == categoryId && !m_search.channels().isEmpty()) {
        if (done)
            done();
        return;
    }
    // A kept list needs no request, so its channels are shown at once and no loading flag is
    // raised.
    if (SavedChannelLists::isListId(categoryId)) {
        m_categories.select(categoryId);
        m_errorMessage.reset();
        m_grid.restart();
        showSavedList(categoryId);
        if (done)
            done();
        return;
    }
    m_categories.select(categoryId);
    // Clearing the marks of gone channels, which only a kept list sets in showSavedList.
    m_grid.model()->setGone({});
    m_isLoadingChannels = true;
    m_errorMessage.reset();
    m_grid.restart();
    m_context.catalogue().getLiveStreams(categoryId, this, [this, categoryId, done](LoadResult<LiveStreamList> result) {
        // The user picked another category meanwhile: the answer is dropped, but `done` still runs
        // so callers such as refresh() finish.
        if (m_categories.selectedId() != categoryId) {
            if (done)
                done();
            return;
        }
        if (!result.ok()) {
            m_isLoadingChannels = false;
            m_errorMessage = QStringLiteral("Error al cargar canales");
            m_context.publish();
            if (done)
                done();
            return;
        }
        // prepare may finish later (on a worker for long lists), so the selection is checked again
        // inside its callback.
        m_search.prepare(std::move(result.value), [this, categoryId, done](ChannelSearch::Prepared list) {
            // A long list indexed on a worker may come back for a category
            // that is no longer selected.
            if (m_categories.selectedId() == categoryId) {
                m_isLoadingChannels = false;
                m_search.show(std::move(list));
            }
            if (done)
                done();
        });
    });
}

void CatalogueLoader::showSavedList(const QString &id)
{
    m_isLoadingChannels = false;
    LiveStreamList channels = m_lists.channelsOf(id);
    m_grid.model()->setGone(m_lists.gone());
    m_search.prepare(std::move(channels), [this, id](ChannelSearch::Prepared list) {
        if (m_categories.selectedId() == id)
            m_search.show(std::move(list));
    });
}

void CatalogueLoader::savedListChanged()
{
    // While the categories load, their answer rebuilds the column with the lists itself.
    if (m_isLoadingCategories)
        return;
    const LiveCategoryList entries = m_lists.withLists(m_portalCategories);
    const std::optional<QString> selected = m_categories.selectedId();
    // Compared first so an unchanged column is not reset, which would lose the view's focus.
    if (entries != m_categories.entries())
        m_categories.setEntries(entries);
    if (!selected || !SavedChannelLists::isListId(*selected))
        return;
    bool stillShown = false;
    for (const LiveCategory &c : entries)
        stillShown = stillShown || c.categoryId == *selected;
    // When the selected list lost its last channel and left the column, the first entry is loaded
    // instead; with no entries at all nothing is loaded.
    if (stillShown)
        showSavedList(*selected);
    else if (!entries.isEmpty())
        loadChannels(entries.first().categoryId); // its last channel went
}

void CatalogueLoader::reload(std::function<void()> done)
{
    const std::optional<QString> selected = m_categories.selectedId();
    // Nothing selected or an empty column means there are no channels to reload, so the categories
    // are fetched instead.
    if (!selected || m_categories.count() == 0) {
        loadCategories(std::move(done));
        return;
    }
    m_search.clear();
    loadChannels(*selected, std::move(done));
}

void CatalogueLoader::refresh()
{
    Scheduler &clock = m_context.scheduler();
    // Every channel of the portal is fetched again on its next use.
    m_context.everyChannel().clear();
    m_context.navigator().showMessage(QStringLiteral("Actualizando canales..."), kRefreshingMessageMs);
    const qint64 shownAt = clock.nowMs();
    reload([this, shownAt] {
        // Messages queue: the second follows once the first has had its time,
        // so a quick reload still shows both.
        Scheduler &clock = m_context.scheduler();
        // For example, a reload that ends 300 ms after the first message waits 1000 - 300 = 700
        // ms; one that takes 1500 ms gets max(0, -500) = 0 and shows the second message at once.
        const qint64 wait = std::max<qint64>(0, kRefreshingMessageMs - (clock.nowMs() - shownAt));
        clock.singleShot(int(wait), this, [this] {
            m_context.navigator().showMessage(QStringLiteral("Lista actualizada"), kRefreshedMessageMs);
        });
    });
}

} // namespace orvo
