#include "features/live/presentation/screens/home_screen_state.h"

#include "features/live/presentation/screens/catalogue_loader.h"
#include "features/live/presentation/screens/category_list.h"
#include "features/live/presentation/screens/channel_grid.h"
#include "features/live/presentation/screens/channel_search.h"
#include "features/live/presentation/screens/home_navigation.h"
#include "features/live/presentation/screens/home_screen_context.h"

namespace orvo {

HomeScreenState::HomeScreenState(QObject *parent)
    : ScreenState(parent),
      m_context(std::make_unique<HomeScreenContext>()),
      m_categories(std::make_unique<CategoryList>(*m_context)),
      m_search(std::make_unique<ChannelSearch>(*m_context)),
      m_grid(std::make_unique<ChannelGrid>(*m_context)),
      m_loader(std::make_unique<CatalogueLoader>(*m_context, *m_categories, *m_search, *m_grid)),
      m_navigation(std::make_unique<HomeNavigation>(*m_context, *m_grid))
{
    wireParts();
    watchProperties();
}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::wireParts()
{
    connect(this, &ScreenState::providersChanged, this, [this] { m_context->setProviders(providers()); });
    connect(m_context.get(), &HomeScreenContext::publishRequested, this, [this] { m_publisher.publish(); });
    connect(m_context.get(), &HomeScreenContext::clearFocusRequested, this, &HomeScreenState::clearFocusRequested);
    // Direct: the grid takes the new rows before the view hears of them and
    // before the search lets the old list go.
    connect(m_search.get(), &ChannelSearch::resultsChanged, this,
            [this] { m_grid->show(m_search->channels(), m_search->rows()); });
    connect(m_search.get(), &ChannelSearch::focusRequested, this, &HomeScreenState::focusSearchRequested);
    connect(m_grid.get(), &ChannelGrid::channelChosen, this,
            [this](const LiveStream &channel) { m_navigation->openPlayer(channel, m_grid->channels()); });
    connect(m_grid.get(), &ChannelGrid::focusRequested, this, &HomeScreenState::focusGridRequested);
    connect(m_grid.get(), &ChannelGrid::scrollToIndexRequested, this, &HomeScreenState::scrollToIndexRequested);
    connect(m_grid.get(), &ChannelGrid::scrollToTopRequested, this, &HomeScreenState::gridScrollToTopRequested);
    connect(m_grid.get(), &ChannelGrid::returnRequested, this, &HomeScreenState::returnToGridRequested);
    connect(m_grid.get(), &ChannelGrid::revealCardRequested, this, &HomeScreenState::revealCardRequested);
}

void HomeScreenState::watchProperties()
{
    PropertyPublisher &p = m_publisher;
    p.watch(this, &HomeScreenState::isLoadingCategories, &HomeScreenState::isLoadingCategoriesChanged);
    p.watch(this, &HomeScreenState::isLoadingStreams, &HomeScreenState::isLoadingStreamsChanged);
    p.watch(this, &HomeScreenState::isSearching, &HomeScreenState::isSearchingChanged);
    p.watch(this, &HomeScreenState::errorMessageText, &HomeScreenState::errorMessageChanged);
    p.watch(this, &HomeScreenState::selectedCategoryIdText, &HomeScreenState::selectedCategoryIdChanged);
    p.watch(this, &HomeScreenState::selectedCategoryIndex, &HomeScreenState::selectedCategoryIndexChanged);
    p.watch(this, &HomeScreenState::focusedIndex, &HomeScreenState::focusedIndexChanged);
    p.watch(this, &HomeScreenState::categoryCount, &HomeScreenState::categoryCountChanged);
    p.watch(this, &HomeScreenState::allStreamCount, &HomeScreenState::allStreamCountChanged);
    p.watch(this, &HomeScreenState::filteredCount, &HomeScreenState::filteredCountChanged);
    p.watch(this, &HomeScreenState::searchText, &HomeScreenState::searchTextChanged);
    p.takeSnapshot();
}

// --- Properties ---------------------------------------------------------------

QAbstractItemModel *HomeScreenState::categoryModel() const { return m_categories->model(); }
QAbstractItemModel *HomeScreenState::channelModel() const { return m_grid->model(); }
bool HomeScreenState::isLoadingCategories() const { return m_loader->isLoadingCategories(); }
bool HomeScreenState::isLoadingStreams() const { return m_loader->isLoadingChannels(); }
bool HomeScreenState::isSearching() const { return m_search->isOpen(); }
int HomeScreenState::selectedCategoryIndex() const { return m_categories->selectedIndex(); }
int HomeScreenState::focusedIndex() const { return m_grid->cursor(); }
int HomeScreenState::categoryCount() const { return m_categories->count(); }
int HomeScreenState::filteredCount() const { return int(m_search->rows().size()); }
QString HomeScreenState::searchText() const { return m_search->text(); }
qreal HomeScreenState::cardSpacing() { return ChannelGrid::kCardSpacing; }
qreal HomeScreenState::channelPanelShare() { return ChannelGrid::kChannelPanelShare; }
const LiveCategoryList &HomeScreenState::categories() const { return m_categories->entries(); }
const LiveStreamList &HomeScreenState::allStreams() const { return m_search->channels(); }
LiveStreamList HomeScreenState::filteredStreams() const { return m_search->matchingChannels(); }
std::optional<QString> HomeScreenState::selectedCategoryId() const { return m_categories->selectedId(); }
std::optional<QString> HomeScreenState::errorMessage() const { return m_loader->errorMessage(); }

// --- Input ----------------------------------------------------------------------

void HomeScreenState::start()
{
    if (m_started)
        return;
    m_started = true;
    m_loader->loadCategories();
}

void HomeScreenState::selectCategory(const QString &categoryId) { m_loader->loadChannels(categoryId); }
void HomeScreenState::setSearchText(const QString &text) { m_search->setText(text); }
void HomeScreenState::openSearch() { m_search->open(); }
void HomeScreenState::closeSearch() { m_search->close(); }
void HomeScreenState::refresh() { m_loader->refresh(); }
void HomeScreenState::tapCard(int index) { m_grid->tap(index); }

bool HomeScreenState::handleGridKey(int key, int columns, int rowsPerPage)
{
    return m_grid->handleKey(key, columns, rowsPerPage);
}

int HomeScreenState::categoryIndexForLeft() const { return m_categories->indexForLeft(); }
void HomeScreenState::noteCategoryBuilt(int index) { m_categories->noteBuilt(index); }

bool HomeScreenState::searchFieldDown()
{
    m_context->clearFocus();
    return m_grid->count() > 0;
}

void HomeScreenState::backRequest() { m_navigation->back(); }
void HomeScreenState::logout() { m_navigation->logout(); }

// --- Grid geometry --------------------------------------------------------------

int HomeScreenState::columnsForWidth(qreal width) { return ChannelGrid::columnsForWidth(width); }

qreal HomeScreenState::scrollTarget(int index, int columns, qreal windowWidth, qreal windowHeight, qreal maxExtent)
{
    return ChannelGrid::scrollTarget(index, columns, windowWidth, windowHeight, maxExtent);
}

qreal HomeScreenState::cardScrollTarget(int index, int columns, qreal cellHeight, qreal topMargin, qreal viewHeight,
                                        qreal maxExtent)
{
    return ChannelGrid::cardScrollTarget(index, columns, cellHeight, topMargin, viewHeight, maxExtent);
}

} // namespace orvo
