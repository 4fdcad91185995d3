#pragma once
// State of the home screen: categories on the left, the selected category's
// channels in a grid, search, refresh, logout and the way into the player.
// The view lays out, binds and forwards input; every rule lives here so it
// can be exercised without a window. Focus moves are requested through
// signals, since focus handles belong to the view's items.
#include "core/providers/screen_state.h"
#include "shared/channel_list_model.h"
#include "portal/catalogue/live_entities.h"

#include <QAbstractListModel>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QStringList>
#include <QStringMatcher>
#include <functional>
#include <optional>

namespace orvo {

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

// Lower-cased channel names kept as one text, so that a search is a single
// pass over it rather than one search per channel.
class LowerCaseNames
{
public:
    void build(const LiveStreamList &streams);
    // Positions of the names that contain `lowerNeedle`, in order; every
    // position when it is empty.
    QList<int> indicesContaining(const QString &lowerNeedle) const;

private:
    QString m_text;            // each name followed by a separator
    QList<qsizetype> m_starts; // where each name starts, then the end
};

class HomeScreenState : public ScreenState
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

public:
    explicit HomeScreenState(QObject *parent = nullptr);
    ~HomeScreenState() override;

    // Durations and texts shown by this screen.
    static constexpr int kBackWindowMs = 2000;
    static constexpr int kRefreshingMessageMs = 1000;
    static constexpr int kRefreshedMessageMs = 4000;
    // From this many channels on, the search index is built on a worker.
    static constexpr int kIndexOnWorkerFrom = 5000;

    QAbstractItemModel *categoryModel() { return &m_categoryModel; }
    QAbstractItemModel *channelModel() { return &m_channelModel; }
    bool isLoadingCategories() const { return m_isLoadingCategories; }
    bool isLoadingStreams() const { return m_isLoadingStreams; }
    bool isSearching() const { return m_isSearching; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString selectedCategoryIdText() const { return m_selectedCategoryId.value_or(QString()); }
    int selectedCategoryIndex() const;
    int focusedIndex() const { return m_focusedIndex; }
    int categoryCount() const { return int(m_categories.size()); }
    int allStreamCount() const { return int(m_allStreams.size()); }
    int filteredCount() const { return int(m_filteredRows.size()); }
    QString searchText() const { return m_searchText; }

    const LiveCategoryList &categories() const { return m_categories; }
    const LiveStreamList &allStreams() const { return m_allStreams; }
    // The channels the grid shows, as a list of their own.
    LiveStreamList filteredStreams() const;
    std::optional<QString> selectedCategoryId() const { return m_selectedCategoryId; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    // First show: load the categories.
    Q_INVOKABLE void start();
    // A category tile's tap.
    Q_INVOKABLE void selectCategory(const QString &categoryId);
    // Every change of the search text.
    Q_INVOKABLE void setSearchText(const QString &text);
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void refresh();
    // A click or tap on card `index` of the grid.
    Q_INVOKABLE void tapCard(int index);
    // A key press (not a repeat) while the grid has focus; true when handled.
    // `rowsPerPage`: how many rows one screen of the grid shows (Page Up and
    // Page Down move by that many).
    Q_INVOKABLE bool handleGridKey(int key, int columns, int rowsPerPage = 1);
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

    // Grid geometry: columns for the panel's width, and the scroll offset
    // that centres card `index`'s row (from the window size).
    Q_INVOKABLE static int columnsForWidth(qreal width);
    Q_INVOKABLE static qreal scrollTarget(int index, int columns, qreal windowWidth, qreal windowHeight,
                                          qreal maxExtent);
    // The same from the grid's real geometry (rows of `cellHeight`, the last
    // 16 px of each being spacing, below `topMargin`) and its visible height.
    Q_INVOKABLE static qreal cardScrollTarget(int index, int columns, qreal cellHeight, qreal topMargin,
                                              qreal viewHeight, qreal maxExtent);

    // Opens the player on `stream` with the whole category.
    void onChannelTap(const LiveStream &stream);
    // The player closed with `result` (what it was playing then; see
    // PlayerScreenState::closingResult).
    void onPlayerClosed(const QVariant &result);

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

private:
    ProviderScope &scope() const;
    // The view's properties as last published: publish() emits the NOTIFY
    // signal of each one that changed since.
    struct Shown {
        bool isLoadingCategories{};
        bool isLoadingStreams{};
        bool isSearching{};
        QString errorMessage{};
        QString selectedCategoryId{};
        int selectedCategoryIndex{};
        int focusedIndex{};
        int categoryCount{};
        int allStreamCount{};
        int filteredCount{};
        QString searchText{};
        bool operator==(const Shown &) const = default;
    };
    Shown shown() const;
    void publish();
    void _loadCategories(std::function<void()> done = {});
    void _loadStreams(const QString &categoryId, std::function<void()> done = {});
    void _runFilter(const QString &query);
    void _refreshChannels(std::function<void()> done);
    // Shows a loaded list; without `names` its index is built on a worker
    // afterwards.
    void showStreams(LiveStreamList streams, std::optional<LowerCaseNames> names);
    void indexOnWorker(const LiveStreamList &streams);
    static void releaseOnWorker(LiveStreamList streams, LowerCaseNames names);
    // False when the needle has to wait for the index (the rows stay).
    bool applyFilter(const QString &needle);
    void publishFiltered();
    // The category to select when the categories arrive and none is.
    QString initialCategoryId() const;
    // Desktop keys of the grid beyond the remote's: Home, End, Page Up and
    // Page Down: the card each moves the cursor to; nothing for other keys.
    std::optional<int> desktopGridTarget(int key, int columns, int rowsPerPage) const;

    LiveCategoryList m_categories;
    LiveStreamList m_allStreams;
    LowerCaseNames m_lowerNames; // of m_allStreams, built once per load
    bool m_indexPending = false;  // m_lowerNames is still being built
    bool m_filterWaiting = false; // a search waits for it
    quint64 m_listGeneration = 0; // counts the lists shown
    // The filtered channels, as positions in m_allStreams.
    QList<int> m_filteredRows;
    std::optional<QString> m_selectedCategoryId;
    bool m_isLoadingCategories = true;
    bool m_isLoadingStreams = false;
    bool m_isSearching = false;
    std::optional<QString> m_errorMessage;
    int m_focusedIndex = 0;
    std::optional<qint64> m_lastBackPress;
    QString m_searchText; // the search field's text
    QSet<int> m_categoryFocusHandles; // indices whose entry has been built
    bool m_started = false;

    CategoryListModel m_categoryModel;
    ChannelListModel m_channelModel;
    Shown m_shown;
};

} // namespace orvo
