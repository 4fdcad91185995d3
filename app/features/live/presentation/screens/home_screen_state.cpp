/*
 * Builds the home screen's facade from its parts and wires them together around one shared
 * context. The view's properties delegate to the parts; watchProperties() registers each with its
 * change signal, and any part's publish request reaches the publisher through the context. The
 * grid shows either the search across every channel or the selected category's search, and
 * showResults() chooses between them. Keys and taps reach the grid through handleGridKey() and
 * tapCard(); a chosen channel reaches play(), which picks the list the player zaps through.
 */
#include "features/live/presentation/screens/home_screen_state.h"

#include "features/live/presentation/screens/catalogue_loader.h"
#include "features/live/presentation/screens/category_list.h"
#include "features/live/presentation/screens/channel_grid.h"
#include "features/live/presentation/screens/channel_search.h"
#include "features/live/presentation/screens/home_navigation.h"
#include "features/live/presentation/screens/home_screen_context.h"
#include "features/live/presentation/screens/saved_channel_lists.h"
#include "features/live/presentation/screens/search_everywhere.h"
#include "core/platform/navigator.h"
#include "shared/channel_number_zap.h"
#include "portal/catalogue/all_channels_catalogue.h"

namespace orvo {

// Each part receives references to the parts initialised before it, and members initialise in
// declaration order, so the class must declare them in this order. The number zapper reads its
// services through lambdas at call time, so it can be built before the scope exists.
HomeScreenState::HomeScreenState(QObject *parent)
    : ScreenState(parent),
      m_context(std::make_unique<HomeScreenContext>()),
      m_categories(std::make_unique<CategoryList>(*m_context)),
      m_lists(std::make_unique<SavedChannelLists>(*m_context)),
      m_search(std::make_unique<ChannelSearch>(*m_context)),
      m_everywhere(std::make_unique<SearchEverywhere>(*m_context)),
      m_grid(std::make_unique<ChannelGrid>(*m_context)),
      m_loader(std::make_unique<CatalogueLoader>(*m_context, *m_categories, *m_lists, *m_search, *m_grid)),
      m_navigation(std::make_unique<HomeNavigation>(*m_context, *m_grid)),
      m_numbers(std::make_unique<ChannelNumberZap>(
          ChannelNumberZap::Services{[this]() -> Scheduler & { return m_context->scheduler(); },
                                     [this]() -> AllChannelsCatalogue & { return m_context->everyChannel(); },
                                     [this]() -> Navigator & { return m_context->navigator(); }},
          [this] { return m_grid->model()->channels(); },
          [this](const LiveStream &channel, const LiveStreamList &list) { m_navigation->openPlayer(channel, list); }))
{
    wireParts();
    watchProperties();
}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::wireParts()
{
    // The context receives the scope only when the view sets it on this object; until then its
    // service accessors assert.
    connect(this, &ScreenState::providersChanged, this, [this] { m_context->setProviders(providers()); });
    connect(m_context.get(), &HomeScreenContext::publishRequested, this, [this] { m_publisher.publish(); });
    connect(m_context.get(), &HomeScreenContext::clearFocusRequested, this, &HomeScreenState::clearFocusRequested);
    // Direct: the grid takes the new rows before the view hears of them and
    // before the search lets the old list go.
    connect(m_search.get(), &ChannelSearch::resultsChanged, this, &HomeScreenState::showResults);
    // These results are published here, whereas the category search publishes its own results
    // right after emitting resultsChanged().
    connect(m_everywhere.get(), &SearchEverywhere::resultsChanged, this, [this] {
        showResults();
        m_publisher.publish();
    });
    connect(m_search.get(), &ChannelSearch::focusRequested, this, &HomeScreenState::focusSearchRequested);
    connect(m_grid.get(), &ChannelGrid::channelChosen, this, &HomeScreenState::play);
    connect(&m_numbers->entry(), &ChannelNumberEntry::changed, this, [this] { m_publisher.publish(); });
    connect(m_lists.get(), &SavedChannelLists::listChanged, m_loader.get(), &CatalogueLoader::savedListChanged);
    connect(m_lists.get(), &SavedChannelLists::favouritesChanged, this,
            [this] { m_grid->model()->favouritesChanged(); });
    // The favourite test is installed again whenever the scope changes; it asks m_lists on each
    // call.
    connect(this, &ScreenState::providersChanged, this, [this] {
        m_grid->model()->setFavouriteTest([this](const QString &id) { return m_lists->isFavourite(id); });
    });
    connect(m_grid.get(), &ChannelGrid::focusRequested, this, &HomeScreenState::focusGridRequested);
    connect(m_grid.get(), &ChannelGrid::scrollToIndexRequested, this, &HomeScreenState::scrollToIndexRequested);
    connect(m_grid.get(), &ChannelGrid::scrollToTopRequested, this, &HomeScreenState::gridScrollToTopRequested);
    connect(m_grid.get(), &ChannelGrid::returnRequested, this, &HomeScreenState::returnToGridRequested);
    connect(m_grid.get(), &ChannelGrid::revealCardRequested, this, &HomeScreenState::revealCardRequested);
    connect(m_navigation.get(), &HomeNavigation::guideClosed, this, &HomeScreenState::focusBeforeGuideRequested);
}

void HomeScreenState::showResults()
{
    ChannelListModel *model = m_grid->model();
    // With the search across every channel active, the grid shows the catalogue snapshot's
    // channels with their category names; an empty snapshot gives an empty list.
    if (m_everywhere->isActive()) {
        const AllChannelsCatalogue::Snapshot all = m_everywhere->channels();
        model->setCategoryNames(all ? all->categoryNames() : QHash<QString, QString>());
        m_grid->show(all ? all->channels() : LiveStreamList(), m_everywhere->rows());
        return;
    }
    // Otherwise the grid shows the category's list filtered by the search rows, and the category
    // names are cleared.
    m_grid->show(m_search->channels(), m_search->rows());
    model->setCategoryNames({});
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
    p.watch(this, &HomeScreenState::numberEntryText, &HomeScreenState::numberEntryTextChanged);
    p.watch(this, &HomeScreenState::searchEverywhere, &HomeScreenState::searchEverywhereChanged);
    p.takeSnapshot();
}

// --- Properties ---------------------------------------------------------------

QAbstractItemModel *HomeScreenState::categoryModel() const { return m_categories->model(); }
QAbstractItemModel *HomeScreenState::channelModel() const { return m_grid->model(); }
bool HomeScreenState::isLoadingCategories() const { return m_loader->isLoadingCategories(); }
// Channels count as loading while the category's channels load or while the search across every
// channel is busy.
bool HomeScreenState::isLoadingStreams() const { return m_loader->isLoadingChannels() || m_everywhere->isBusy(); }
bool HomeScreenState::isSearching() const { return m_search->isOpen(); }
int HomeScreenState::selectedCategoryIndex() const { return m_categories->selectedIndex(); }
int HomeScreenState::focusedIndex() const { return m_grid->cursor(); }
int HomeScreenState::categoryCount() const { return m_categories->count(); }
int HomeScreenState::filteredCount() const { return m_grid->count(); }
QString HomeScreenState::searchText() const { return m_search->text(); }
QString HomeScreenState::numberEntryText() const { return m_numbers->entry().display(); }
bool HomeScreenState::handleNumberKey(int key) { return m_numbers->entry().handleKey(key); }
bool HomeScreenState::showingFavourites() const { return selectedCategoryId() == SavedChannelLists::kFavouritesId; }
bool HomeScreenState::showingRecent() const { return selectedCategoryId() == SavedChannelLists::kRecentId; }
qreal HomeScreenState::cardSpacing() { return ChannelGrid::kCardSpacing; }
qreal HomeScreenState::channelPanelShare() { return ChannelGrid::kChannelPanelShare; }
const LiveCategoryList &HomeScreenState::categories() const { return m_categories->entries(); }
const LiveStreamList &HomeScreenState::allStreams() const
{
    // Follows the same choice as showResults(): with that search active, the grid's whole list is
    // the catalogue snapshot.
    return m_everywhere->isActive() ? m_grid->channels() : m_search->channels();
}
LiveStreamList HomeScreenState::filteredStreams() const { return m_grid->model()->channels(); }
std::optional<QString> HomeScreenState::selectedCategoryId() const { return m_categories->selectedId(); }
std::optional<QString> HomeScreenState::errorMessage() const
{
    // An error from the search across every channel takes precedence over the loader's, but only
    // while that search is active.
    if (m_everywhere->isActive() && !m_everywhere->error().isEmpty())
        return QStringLiteral("Error al cargar canales");
    return m_loader->errorMessage();
}

// --- Input ----------------------------------------------------------------------

void HomeScreenState::start()
{
    // Categories are loaded only by the first call; later calls return here.
    if (m_started)
        return;
    m_started = true;
    m_loader->loadCategories();
}

void HomeScreenState::selectCategory(const QString &categoryId) { m_loader->loadChannels(categoryId); }
// Both searches receive every change of the text; isActive() decides which one feeds the grid.
void HomeScreenState::setSearchText(const QString &text)
{
    m_search->setText(text);
    m_everywhere->setText(text);
}

bool HomeScreenState::searchEverywhere() const { return m_everywhere->isOn(); }

void HomeScreenState::setSearchEverywhere(bool on)
{
    m_everywhere->setOn(on);
    // prepare() runs here only while the field is open; otherwise openSearch() calls it when the
    // field opens.
    if (m_search->isOpen())
        m_everywhere->prepare();
    m_publisher.publish();
}
void HomeScreenState::openSearch()
{
    m_search->open();
    m_everywhere->prepare();
}
void HomeScreenState::closeSearch()
{
    // The text of the search across every channel is cleared first; close() then runs the empty
    // search, shows every row and publishes.
    m_everywhere->setText(QString());
    m_search->close();
}
bool HomeScreenState::closeSearchKeepingChannel()
{
    // The cursor's channel and row are read before closing, because closing shows every row again
    // and the cursor index then points at a different card; revealChannel() looks the channel up
    // again, with the row as a hint.
    const LiveStream *channel = cardChannel(m_grid->cursor());
    const QString streamId = channel ? channel->streamId : QString();
    const int row = m_grid->cursorRow();
    closeSearch();
    return m_grid->revealChannel(streamId, row);
}
void HomeScreenState::refresh() { m_loader->refresh(); }
void HomeScreenState::tapCard(int index) { m_grid->tap(index); }

bool HomeScreenState::handleGridKey(int key, int columns, int rowsPerPage, int modifiers)
{
    const int cursor = m_grid->cursor();
    // Shift with an arrow key reorders favourites only while the favourites list is shown;
    // otherwise the arrow goes to the grid.
    if ((modifiers & Qt::ShiftModifier) && showingFavourites()
        && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right))
        return moveFavourite(key, columns);
    // F toggles the favourite unless Control, Alt or Meta is held; F with Shift still toggles.
    if (key == Qt::Key_F && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        toggleFavourite(cursor);
        return true;
    }
    // Delete is reported as handled even when the selected list is not a saved one and
    // removeFromList() does nothing.
    if (key == Qt::Key_Delete) {
        removeFromList(cursor);
        return true;
    }
    return m_grid->handleKey(key, columns, rowsPerPage);
}

bool HomeScreenState::moveFavourite(int key, int columns)
{
    const LiveStream *channel = cardChannel(m_grid->cursor());
    // Returns true even when nothing moves, so the grid never gets the arrow and the cursor stays
    // put.
    if (!channel || !m_search->text().trimmed().isEmpty())
        return true; // a filtered list has gaps: moves are for the whole list
    // Up and Left move one place earlier, Down and Right one later: a cursor on card 4 with Down
    // targets card 5.
    const int step = key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1;
    const int target = m_grid->cursor() + step;
    if (m_lists->moveFavourite(channel->streamId, step))
        m_grid->moveCursor(target, columns); // the list was shown again
    return true;
}

const LiveStream *HomeScreenState::cardChannel(int index) const
{
    // Out-of-range indices, including the cursor on an empty grid, give null, so callers can test
    // before using the channel.
    if (index < 0 || index >= m_grid->count())
        return nullptr;
    return &m_grid->model()->at(index);
}

bool HomeScreenState::isFavouriteAt(int index) const
{
    const LiveStream *channel = cardChannel(index);
    return channel && m_lists->isFavourite(channel->streamId);
}

void HomeScreenState::toggleFavourite(int index)
{
    if (const LiveStream *channel = cardChannel(index))
        m_lists->toggleFavourite(LiveStream(*channel));
}

void HomeScreenState::removeFromList(int index)
{
    const std::optional<QString> selected = selectedCategoryId();
    const LiveStream *channel = cardChannel(index);
    // Removal applies only when the selected id is one of the saved lists; in an ordinary category
    // nothing happens.
    if (channel && selected && SavedChannelLists::isListId(*selected))
        m_lists->remove(*selected, QString(channel->streamId));
}

void HomeScreenState::clearRecent() { m_lists->clearRecent(); }

void HomeScreenState::play(const LiveStream &channel)
{
    // The list the player zaps through depends on what is shown: the results when searching every
    // channel, the category's whole list (not only the matches) for a category, or the saved list
    // minus its gone channels.
    if (m_everywhere->isActive()) {
        // Zapping runs through the results.
        m_navigation->openPlayer(channel, m_grid->model()->channels());
        return;
    }
    const std::optional<QString> selected = selectedCategoryId();
    if (!selected || !SavedChannelLists::isListId(*selected)) {
        m_navigation->openPlayer(channel, m_grid->channels());
        return;
    }
    // A kept list: the player zaps through the channels the portal still
    // lists, as they are in view.
    if (m_lists->gone().contains(channel.streamId)) {
        m_context->navigator().showMessage(QStringLiteral("Este canal ya no está disponible"), 2000);
        return;
    }
    LiveStreamList playable;
    for (const LiveStream &c : m_grid->channels()) {
        if (!m_lists->gone().contains(c.streamId))
            playable.append(c);
    }
    m_navigation->openPlayer(channel, playable);
}

int HomeScreenState::categoryIndexForLeft() const { return m_categories->indexForLeft(); }
void HomeScreenState::noteCategoryBuilt(int index) { m_categories->noteBuilt(index); }

bool HomeScreenState::searchFieldDown()
{
    m_context->clearFocus();
    // Focus leaves the search field; the result says whether there is a card to move down to, so
    // an empty grid returns false.
    return m_grid->count() > 0;
}

void HomeScreenState::backRequest() { m_navigation->back(); }
void HomeScreenState::logout() { m_navigation->logout(); }

void HomeScreenState::openGuide()
{
    const int selected = m_categories->selectedIndex();
    // With no selection (index -1) the title is empty; value() also gives an empty category for an
    // out-of-range index.
    const QString title = selected >= 0 ? m_categories->entries().value(selected).categoryName : QString();
    const LiveStreamList &channels = m_grid->channels();
    const int cursor = m_grid->cursor();
    // The guide starts on the channel that has the grid's cursor.
    m_navigation->openGuide(channels, channels.value(cursor >= 0 ? cursor : 0), title);
}

// --- Grid geometry --------------------------------------------------------------

int HomeScreenState::columnsForWidth(qreal width) { return ChannelGrid::columnsForWidth(width); }

// The geometry helpers are forwarded unchanged so the view reaches them through the screen state.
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
