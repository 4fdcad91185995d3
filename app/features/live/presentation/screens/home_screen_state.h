#pragma once
// State of the home screen, as its QML view binds to it: the properties the
// view shows and the calls it forwards input to. It is a thin facade over
// focused parts that it owns and wires together:
//   - CategoryList: the category column, the selection, the last category;
//   - ChannelGrid: the channels shown, the cursor, its keys and scrolling;
//   - ChannelSearch: the names index and the search over the channels;
//   - CatalogueLoader: loading the categories and channels, "Actualizar";
//   - HomeNavigation: into the player, back, leaving, logout;
//   - SavedChannelLists: "Favoritos" and "Recientes", and the card actions
//     on them;
//   - SearchEverywhere: the search in every category, in place of the
//     category's filter while its toggle is on;
//   - ChannelNumberZap: channel numbers typed on the screen.
// HomeScreenContext is what they share; the facade turns its publish
// requests into the view's NOTIFY signals. Focus moves are requested
// through signals, since focus handles belong to the view's items.
#include "core/providers/screen_state.h"
#include "core/utils/property_publisher.h"
#include "portal/catalogue/live_entities.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QQmlEngine>
#include <memory>
#include <optional>

namespace orvo {

class CatalogueLoader;
class ChannelNumberZap;
class CategoryList;
class ChannelGrid;
class ChannelSearch;
class HomeNavigation;
class HomeScreenContext;
class SavedChannelLists;
class SearchEverywhere;

// The base is named with its namespace so that the QML type description
// (qmltyperegistrar) finds it.
class HomeScreenState : public orvo::ScreenState
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *categoryModel READ categoryModel CONSTANT)
    Q_PROPERTY(QAbstractItemModel *channelModel READ channelModel CONSTANT)
    Q_PROPERTY(bool isLoadingCategories READ isLoadingCategories NOTIFY isLoadingCategoriesChanged)
    Q_PROPERTY(bool isLoadingStreams READ isLoadingStreams NOTIFY isLoadingStreamsChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategoryIdText NOTIFY selectedCategoryIdChanged)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex NOTIFY selectedCategoryIndexChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusedIndexChanged)
    Q_PROPERTY(int categoryCount READ categoryCount NOTIFY categoryCountChanged)
    Q_PROPERTY(int allStreamCount READ allStreamCount NOTIFY allStreamCountChanged)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY filteredCountChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    // The selected entry is one of the account's lists.
    Q_PROPERTY(bool showingFavourites READ showingFavourites NOTIFY selectedCategoryIdChanged)
    Q_PROPERTY(bool showingRecent READ showingRecent NOTIFY selectedCategoryIdChanged)
    // "Buscar en todas las categorías" (remembered).
    Q_PROPERTY(bool searchEverywhere READ searchEverywhere WRITE setSearchEverywhere NOTIFY searchEverywhereChanged)
    // The channel number being typed ("1 2 _"); empty when none is.
    Q_PROPERTY(QString numberEntryText READ numberEntryText NOTIFY numberEntryTextChanged)
    // The grid's layout: the spacing after each card, and the channel
    // panel's share of the screen's width.
    Q_PROPERTY(qreal cardSpacing READ cardSpacing CONSTANT)
    Q_PROPERTY(qreal channelPanelShare READ channelPanelShare CONSTANT)

public:
    explicit HomeScreenState(QObject *parent = nullptr);
    ~HomeScreenState() override;

    QAbstractItemModel *categoryModel() const;
    QAbstractItemModel *channelModel() const;
    bool isLoadingCategories() const;
    bool isLoadingStreams() const;
    bool isSearching() const;
    QString errorMessageText() const { return errorMessage().value_or(QString()); }
    QString selectedCategoryIdText() const { return selectedCategoryId().value_or(QString()); }
    int selectedCategoryIndex() const;
    int focusedIndex() const;
    int categoryCount() const;
    int allStreamCount() const { return int(allStreams().size()); }
    int filteredCount() const;
    QString searchText() const;
    bool showingFavourites() const;
    bool showingRecent() const;
    QString numberEntryText() const;
    bool searchEverywhere() const;
    void setSearchEverywhere(bool on);
    static qreal cardSpacing();
    static qreal channelPanelShare();

    const LiveCategoryList &categories() const;
    const LiveStreamList &allStreams() const;
    // The channels the grid shows, as a list of their own.
    LiveStreamList filteredStreams() const;
    std::optional<QString> selectedCategoryId() const;
    std::optional<QString> errorMessage() const;

    // First show: load the categories.
    Q_INVOKABLE void start();
    // A category tile's tap.
    Q_INVOKABLE void selectCategory(const QString &categoryId);
    // Every change of the search text.
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    // Closes the search from the keyboard: the channel under the cursor
    // stays under it in the whole list, focused (false when it is not there).
    Q_INVOKABLE bool closeSearchKeepingChannel();
    Q_INVOKABLE void refresh();
    // A click or tap on card `index` of the grid.
    Q_INVOKABLE void tapCard(int index);
    // A key press (not a repeat) while the grid has focus; true when handled.
    // `rowsPerPage`: how many rows one screen of the grid shows (Page Up and
    // Page Down move by that many). Beyond moving the cursor: F toggles the
    // cursor's favourite, Shift with an arrow moves it in "Favoritos",
    // Delete takes it out of the list shown.
    Q_INVOKABLE bool handleGridKey(int key, int columns, int rowsPerPage = 1, int modifiers = 0);
    // Card actions (the pointer's card, the context menu).
    Q_INVOKABLE bool isFavouriteAt(int index) const;
    Q_INVOKABLE void toggleFavourite(int index);
    // Takes card `index` out of the list shown ("Favoritos", "Recientes").
    Q_INVOKABLE void removeFromList(int index);
    // "Borrar recientes".
    Q_INVOKABLE void clearRecent();
    // A key press outside the search field, for the channel number entry
    // (digits start it; Enter, Backspace, Escape and Back act on it while it
    // shows); true when it took the key.
    Q_INVOKABLE bool handleNumberKey(int key);
    // The channel panel's outer Left handler: the category index to focus,
    // or -1 when the key is to be ignored.
    Q_INVOKABLE int categoryIndexForLeft() const;
    // A category entry was built at `index` (its focus handle now exists).
    Q_INVOKABLE void noteCategoryBuilt(int index);
    // Down in the search field: focus is released; true when the grid is to
    // take it (there are channels), else focus moves one step down.
    Q_INVOKABLE bool searchFieldDown();
    Q_INVOKABLE void backRequest();
    Q_INVOKABLE void logout();
    // "Guía" (and G): the guide of the selected category's channels.
    Q_INVOKABLE void openGuide();

    // Grid geometry: columns for the panel's width, and the scroll offset
    // that centres card `index`'s row (from the window size).
    Q_INVOKABLE static int columnsForWidth(qreal width);
    Q_INVOKABLE static qreal scrollTarget(int index, int columns, qreal windowWidth, qreal windowHeight,
                                          qreal maxExtent);
    // The same from the grid's real geometry (rows of `cellHeight`, the
    // spacing at the end of each, below `topMargin`) and its visible height.
    Q_INVOKABLE static qreal cardScrollTarget(int index, int columns, qreal cellHeight, qreal topMargin,
                                              qreal viewHeight, qreal maxExtent);

signals:
    void isLoadingCategoriesChanged();
    void isLoadingStreamsChanged();
    void isSearchingChanged();
    void errorMessageChanged();
    void selectedCategoryIdChanged();
    void selectedCategoryIndexChanged();
    void focusedIndexChanged();
    void categoryCountChanged();
    void allStreamCountChanged();
    void filteredCountChanged();
    void searchTextChanged();
    void numberEntryTextChanged();
    void searchEverywhereChanged();
    // Focus requests carried out by the view.
    void clearFocusRequested();
    void focusGridRequested();
    void focusSearchRequested();
    // Animate the grid so that card `index`'s row is centred.
    void scrollToIndexRequested(int index, int columns);
    // Jump the grid to the top without animation.
    void gridScrollToTopRequested();
    // The player closed on a TV device: after the next frame, jump the grid
    // to the top and focus it.
    void returnToGridRequested();
    // The player closed on the desktop: once the screen shows again, focus
    // the grid with card `index` (the cursor) in view.
    void revealCardRequested(int index);
    // The guide closed: the focus goes back where it was when it opened.
    void focusBeforeGuideRequested();

private:
    void wireParts();
    // The grid shows the search in every category's results while it is
    // active, else the selected list as the category's filter leaves it.
    void showResults();
    // Shift with an arrow on the cursor's favourite.
    bool moveFavourite(int key, int columns);
    // Opens the player on a chosen card, unless its channel is gone.
    void play(const LiveStream &channel);
    const LiveStream *cardChannel(int index) const;
    void watchProperties();

    // The context goes first: the parts it serves go before it.
    std::unique_ptr<HomeScreenContext> m_context;
    std::unique_ptr<CategoryList> m_categories;
    std::unique_ptr<SavedChannelLists> m_lists;
    std::unique_ptr<ChannelSearch> m_search;
    std::unique_ptr<SearchEverywhere> m_everywhere;
    std::unique_ptr<ChannelGrid> m_grid;
    std::unique_ptr<CatalogueLoader> m_loader;
    std::unique_ptr<HomeNavigation> m_navigation;
    std::unique_ptr<ChannelNumberZap> m_numbers;
    PropertyPublisher m_publisher;
    bool m_started = false;
};

} // namespace orvo
