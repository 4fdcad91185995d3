#include "features/live/presentation/screens/home_screen_state.h"

#include "core/platform/huge_pages.h"
#include "core/platform/navigator.h"
#include "core/platform/scheduler.h"
#include "core/providers/platform_providers.h"
#include "portal/catalogue/live_repository.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "portal/session/stored_session.h"
#include "features/player/domain/playback_args.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>
#include <algorithm>
#include <numeric>

namespace orvo {

// ---- models ----

int CategoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_list.size());
}

QVariant CategoryListModel::data(const QModelIndex &index, int role) const
{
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
    beginResetModel();
    m_list = list;
    endResetModel();
}

// ---- state ----

HomeScreenState::HomeScreenState(QObject *parent) : ScreenState(parent), m_shown(shown()) {}

HomeScreenState::Shown HomeScreenState::shown() const
{
    Shown s;
    s.isLoadingCategories = isLoadingCategories();
    s.isLoadingStreams = isLoadingStreams();
    s.isSearching = isSearching();
    s.errorMessage = errorMessageText();
    s.selectedCategoryId = selectedCategoryIdText();
    s.selectedCategoryIndex = selectedCategoryIndex();
    s.focusedIndex = focusedIndex();
    s.categoryCount = categoryCount();
    s.allStreamCount = allStreamCount();
    s.filteredCount = filteredCount();
    s.searchText = searchText();
    return s;
}

void HomeScreenState::publish()
{
    const Shown before = std::exchange(m_shown, shown());
    if (m_shown.isLoadingCategories != before.isLoadingCategories)
        emit isLoadingCategoriesChanged();
    if (m_shown.isLoadingStreams != before.isLoadingStreams)
        emit isLoadingStreamsChanged();
    if (m_shown.isSearching != before.isSearching)
        emit isSearchingChanged();
    if (m_shown.errorMessage != before.errorMessage)
        emit errorMessageChanged();
    if (m_shown.selectedCategoryId != before.selectedCategoryId)
        emit selectedCategoryIdChanged();
    if (m_shown.selectedCategoryIndex != before.selectedCategoryIndex)
        emit selectedCategoryIndexChanged();
    if (m_shown.focusedIndex != before.focusedIndex)
        emit focusedIndexChanged();
    if (m_shown.categoryCount != before.categoryCount)
        emit categoryCountChanged();
    if (m_shown.allStreamCount != before.allStreamCount)
        emit allStreamCountChanged();
    if (m_shown.filteredCount != before.filteredCount)
        emit filteredCountChanged();
    if (m_shown.searchText != before.searchText)
        emit searchTextChanged();
}

ProviderScope &HomeScreenState::scope() const
{
    Q_ASSERT(providers());
    return *providers();
}

HomeScreenState::~HomeScreenState() = default;

int HomeScreenState::selectedCategoryIndex() const
{
    if (!m_selectedCategoryId)
        return -1;
    for (qsizetype i = 0; i < m_categories.size(); ++i) {
        if (m_categories[i].categoryId == *m_selectedCategoryId)
            return int(i);
    }
    return -1;
}

void HomeScreenState::start()
{
    if (m_started)
        return;
    m_started = true;
    _loadCategories();
}

void HomeScreenState::_loadCategories(std::function<void()> done)
{
    m_isLoadingCategories = true;
    m_errorMessage.reset();
    publish();
    // Bound to this object: the answer is dropped with the screen.
    scope().read(liveRepositoryProvider).getLiveCategories(this, [this, done](LoadResult<LiveCategoryList> result) {
        if (!result.ok()) {
            m_isLoadingCategories = false;
            m_errorMessage = QStringLiteral("Error al cargar categorías");
            publish();
        } else {
            m_categories = std::move(result.value);
            m_isLoadingCategories = false;
            const bool selectFirst = !m_categories.isEmpty() && !m_selectedCategoryId;
            if (selectFirst)
                m_selectedCategoryId = initialCategoryId();
            // The list is shown before its entries are built, so the first
            // entry can take focus.
            publish();
            m_categoryModel.setCategories(m_categories);
            if (selectFirst)
                _loadStreams(*m_selectedCategoryId);
        }
        if (done)
            done();
    });
}

QString HomeScreenState::initialCategoryId() const
{
    // The desktop opens where the user left; a category the portal no
    // longer has falls back to the first.
    if (!scope().read(isTelevisionDeviceProvider)) {
        const QString last = stored_session::lastCategoryId(scope().read(sharedPreferencesProvider));
        for (const LiveCategory &c : m_categories) {
            if (!last.isEmpty() && c.categoryId == last)
                return last;
        }
    }
    return m_categories.first().categoryId;
}

void HomeScreenState::_loadStreams(const QString &categoryId, std::function<void()> done)
{
    if (m_selectedCategoryId == categoryId && !m_allStreams.isEmpty()) {
        if (done)
            done();
        return;
    }
    m_selectedCategoryId = categoryId;
    if (!scope().read(isTelevisionDeviceProvider))
        stored_session::rememberCategory(scope().read(sharedPreferencesProvider), categoryId);
    m_isLoadingStreams = true;
    m_errorMessage.reset();
    m_focusedIndex = 0;
    publish();
    emit gridScrollToTopRequested();
    scope().read(liveRepositoryProvider).getLiveStreams(categoryId, this, [this, categoryId, done](LoadResult<LiveStreamList> result) {
        // An answer for a category that is no longer selected is dropped, so
        // the grid always shows the selected category.
        if (m_selectedCategoryId != categoryId) {
            if (done)
                done();
            return;
        }
        if (!result.ok()) {
            m_isLoadingStreams = false;
            m_errorMessage = QStringLiteral("Error al cargar canales");
            publish();
            if (done)
                done();
            return;
        }
        LiveStreamList streams = std::move(result.value);
        if (streams.size() < kIndexOnWorkerFrom) {
            LowerCaseNames names;
            names.build(streams);
            showStreams(std::move(streams), std::move(names));
            if (done)
                done();
            return;
        }
        if (m_searchText.trimmed().isEmpty()) {
            // Nothing to filter yet: the grid shows at once and the search
            // index of the long list follows on a worker.
            showStreams(std::move(streams), std::nullopt);
            if (done)
                done();
            return;
        }
        // A long list is indexed for the search on a worker, so the UI thread
        // only swaps the results in.
        auto *watcher = new QFutureWatcher<LowerCaseNames>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, streams, categoryId, done] {
            watcher->deleteLater();
            if (m_selectedCategoryId == categoryId)
                showStreams(streams, watcher->result());
            if (done)
                done();
        });
        watcher->setFuture(QtConcurrent::run([streams] {
            LowerCaseNames names;
            names.build(streams);
            return names;
        }));
    });
}

void HomeScreenState::showStreams(LiveStreamList streams, std::optional<LowerCaseNames> names)
{
    LiveStreamList old = std::exchange(m_allStreams, std::move(streams));
    LowerCaseNames oldNames = std::exchange(m_lowerNames, names ? std::move(*names) : LowerCaseNames());
    ++m_listGeneration;
    m_indexPending = !names;
    m_filterWaiting = false;
    m_isLoadingStreams = false;
    // The load re-applies the search with the trimmed text.
    applyFilter(m_searchText.trimmed().toLower());
    publishFiltered();
    releaseOnWorker(std::move(old), std::move(oldNames));
    if (m_indexPending)
        indexOnWorker(m_allStreams);
}

void HomeScreenState::indexOnWorker(const LiveStreamList &streams)
{
    auto *watcher = new QFutureWatcher<LowerCaseNames>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation = m_listGeneration] {
        watcher->deleteLater();
        if (generation != m_listGeneration)
            return; // another list is shown by now
        m_lowerNames = watcher->result();
        m_indexPending = false;
        if (std::exchange(m_filterWaiting, false))
            _runFilter(m_searchText);
    });
    watcher->setFuture(QtConcurrent::run([streams] {
        LowerCaseNames names;
        names.build(streams);
        return names;
    }));
}

namespace {
// Appends `name` in lower case. Most names are ASCII and are lowered here in
// one pass; any other is lowered by Qt (a few letters change length).
void appendLowered(QString &text, const QString &name)
{
    const char16_t *in = reinterpret_cast<const char16_t *>(name.utf16());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i] >= 0x80) {
            text += name.toLower();
            return;
        }
    }
    const qsizetype at = text.size();
    text.resize(at + size);
    char16_t *out = reinterpret_cast<char16_t *>(text.data()) + at;
    for (qsizetype i = 0; i < size; ++i)
        out[i] = in[i] >= u'A' && in[i] <= u'Z' ? char16_t(in[i] + (u'a' - u'A')) : in[i];
}
} // namespace

void LowerCaseNames::build(const LiveStreamList &streams)
{
    m_text.clear();
    m_starts.clear();
    qsizetype total = 0;
    for (const LiveStream &s : streams)
        total += s.name.size() + 1;
    m_text.reserve(total);
    preferHugePages(m_text.data(), m_text.capacity() * qsizetype(sizeof(QChar)));
    m_starts.reserve(streams.size() + 1);
    for (const LiveStream &s : streams) {
        m_starts.append(m_text.size());
        appendLowered(m_text, s.name);
        m_text += QLatin1Char('\n');
    }
    m_starts.append(m_text.size());
}

QList<int> LowerCaseNames::indicesContaining(const QString &lowerNeedle) const
{
    QList<int> rows;
    const int count = std::max(0, int(m_starts.size()) - 1);
    if (lowerNeedle.isEmpty()) {
        rows.reserve(count);
        for (int i = 0; i < count; ++i)
            rows.append(i);
        return rows;
    }
    // One pass over all the names; a match counts only inside one name.
    const QStringMatcher matcher(lowerNeedle, Qt::CaseSensitive);
    const qsizetype needleSize = lowerNeedle.size();
    int i = 0;
    qsizetype pos = 0;
    while ((pos = matcher.indexIn(QStringView(m_text), pos)) >= 0) {
        while (m_starts[i + 1] <= pos)
            ++i;
        const qsizetype nameEnd = m_starts[i + 1] - 1; // the separator
        if (pos + needleSize <= nameEnd) {
            rows.append(i);
            pos = m_starts[i + 1];
        } else {
            pos += 1;
        }
    }
    return rows;
}

void HomeScreenState::releaseOnWorker(LiveStreamList streams, LowerCaseNames names)
{
    // Tens of thousands of channels take a while to free; the grid's model
    // has let go of them by now, so the worker frees them.
    if (streams.size() < kIndexOnWorkerFrom)
        return;
    (void)QtConcurrent::run([streams = std::move(streams), names = std::move(names)]() mutable {
        streams = {};
        names = {};
    });
}

bool HomeScreenState::applyFilter(const QString &needle)
{
    if (needle.isEmpty()) {
        m_filterWaiting = false;
        m_filteredRows.resize(m_allStreams.size());
        std::iota(m_filteredRows.begin(), m_filteredRows.end(), 0);
        return true;
    }
    if (m_indexPending) {
        // Applied as soon as the index is there, a moment from now.
        m_filterWaiting = true;
        return false;
    }
    m_filteredRows = m_lowerNames.indicesContaining(needle);
    return true;
}

void HomeScreenState::publishFiltered()
{
    m_channelModel.setStreams(m_allStreams, m_filteredRows);
    publish();
}

LiveStreamList HomeScreenState::filteredStreams() const
{
    LiveStreamList out;
    out.reserve(m_filteredRows.size());
    for (int i : m_filteredRows)
        out.append(m_allStreams[i]);
    return out;
}

void HomeScreenState::_runFilter(const QString &query)
{
    // Only the emptiness test trims: a typed trailing space is part of the
    // needle.
    if (applyFilter(query.trimmed().isEmpty() ? QString() : query.toLower()))
        publishFiltered();
    else
        publish(); // the search text itself
}

void HomeScreenState::selectCategory(const QString &categoryId) { _loadStreams(categoryId); }

void HomeScreenState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    _runFilter(text);
}

void HomeScreenState::openSearch()
{
    m_isSearching = true;
    publish();
    emit focusSearchRequested();
}

void HomeScreenState::closeSearch()
{
    m_searchText.clear();
    _runFilter(QString());
    m_isSearching = false;
    publish();
    emit clearFocusRequested();
}

void HomeScreenState::_refreshChannels(std::function<void()> done)
{
    if (!m_selectedCategoryId || m_categories.isEmpty()) {
        _loadCategories(std::move(done));
        return;
    }
    // Emptied first so that the progress indicator shows and the load is not
    // skipped as "already loaded".
    LiveStreamList old = std::exchange(m_allStreams, {});
    LowerCaseNames oldNames = std::exchange(m_lowerNames, {});
    ++m_listGeneration;
    m_indexPending = m_filterWaiting = false;
    m_filteredRows.clear();
    publishFiltered();
    releaseOnWorker(std::move(old), std::move(oldNames));
    _loadStreams(*m_selectedCategoryId, std::move(done));
}

void HomeScreenState::refresh()
{
    Scheduler &clock = scope().read(schedulerProvider);
    scope().read(navigatorProvider).showMessage(QStringLiteral("Actualizando canales..."), kRefreshingMessageMs);
    const qint64 shownAt = clock.nowMs();
    _refreshChannels([this, shownAt] {
        // Messages queue: the second follows once the first has had its time,
        // so a quick reload still shows both.
        Scheduler &clock = scope().read(schedulerProvider);
        const qint64 wait = std::max<qint64>(0, kRefreshingMessageMs - (clock.nowMs() - shownAt));
        clock.singleShot(int(wait), this, [this] {
            scope().read(navigatorProvider).showMessage(QStringLiteral("Lista actualizada"), kRefreshedMessageMs);
        });
    });
}

void HomeScreenState::tapCard(int index)
{
    if (index < 0 || index >= m_filteredRows.size())
        return;
    m_focusedIndex = index;
    publish();
    emit focusGridRequested();
    onChannelTap(m_allStreams[m_filteredRows[index]]);
}

void HomeScreenState::onChannelTap(const LiveStream &stream)
{
    if (m_allStreams.isEmpty())
        return;
    emit clearFocusRequested();
    // The whole category, not the filtered view: zapping runs through it all.
    const PlaybackArgs args(stream, m_allStreams);
    scope().read(navigatorProvider).push(
        QStringLiteral("PlayerScreen"), {{QStringLiteral("args"), QVariant::fromValue(args)}}, this,
        [this](const QVariant &result) { onPlayerClosed(result); }, QStringLiteral("player_") + stream.streamId);
}

void HomeScreenState::onPlayerClosed(const QVariant &result)
{
    if (scope().read(isTelevisionDeviceProvider)) {
        if (!m_filteredRows.isEmpty())
            emit returnToGridRequested();
        return;
    }
    // The cursor goes to the channel the player was showing when it closed,
    // which zapping may have changed. The player had the whole category;
    // its position there is checked against the identifier, since the list
    // may have been reloaded meanwhile.
    const QVariantMap closing = result.toMap();
    const QString streamId = closing.value(QStringLiteral("streamId")).toString();
    if (streamId.isEmpty())
        return;
    int row = closing.value(QStringLiteral("index"), -1).toInt();
    if (row < 0 || row >= m_allStreams.size() || m_allStreams[row].streamId != streamId) {
        row = -1;
        for (qsizetype i = 0; i < m_allStreams.size(); ++i) {
            if (m_allStreams[i].streamId == streamId) {
                row = int(i);
                break;
            }
        }
    }
    const int index = row < 0 ? -1 : int(m_filteredRows.indexOf(row));
    if (index < 0)
        return; // not in the grid (the search hides it): the cursor stays
    m_focusedIndex = index;
    publish();
    emit revealCardRequested(index);
}

std::optional<int> HomeScreenState::desktopGridTarget(int key, int columns, int rowsPerPage) const
{
    const int n = int(m_filteredRows.size());
    const int h = m_focusedIndex;
    const int page = std::max(1, rowsPerPage) * columns;
    int target;
    switch (key) {
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = n - 1;
        break;
    case Qt::Key_PageDown:
        // As Down does: short of a full page, the last card.
        target = h + page < n ? h + page : n - 1;
        break;
    case Qt::Key_PageUp:
        // Short of a full page, the same column in the first row.
        target = h - page >= 0 ? h - page : h % columns;
        break;
    default:
        return std::nullopt;
    }
    // A cursor left past a shortened list comes back inside it.
    return std::clamp(target, 0, std::max(0, n - 1));
}

bool HomeScreenState::handleGridKey(int key, int columns, int rowsPerPage)
{
    const int n = int(m_filteredRows.size());
    const int cols = std::max(1, columns);
    int &h = m_focusedIndex;
    auto moveTo = [&](int target) {
        h = target;
        publish();
        emit scrollToIndexRequested(h, cols);
        return true;
    };
    if (!scope().read(isTelevisionDeviceProvider)) {
        if (const std::optional<int> target = desktopGridTarget(key, cols, rowsPerPage)) {
            if (n > 0 && *target != h)
                moveTo(*target);
            return true;
        }
    }
    switch (key) {
    case Qt::Key_Right:
        if (h < n - 1)
            return moveTo(h + 1);
        return true;
    case Qt::Key_Left:
        if (h % cols == 0)
            return false; // the outer handler moves to the categories
        return moveTo(h - 1);
    case Qt::Key_Down:
        if (h + cols < n)
            return moveTo(h + cols);
        if (h < n - 1)
            return moveTo(n - 1);
        return true;
    case Qt::Key_Up:
        if (h - cols < 0)
            return false; // default traversal, usually to the top bar
        return moveTo(h - cols);
    case Qt::Key_Return:
    case Qt::Key_Select:
        // A cursor left past a shortened list opens nothing.
        if (h >= 0 && h < n)
            onChannelTap(m_allStreams[m_filteredRows[h]]);
        return true;
    default:
        return false;
    }
}

int HomeScreenState::categoryIndexForLeft() const
{
    const int i = selectedCategoryIndex();
    if (i < 0 || !m_categoryFocusHandles.contains(i))
        return -1;
    return i;
}

void HomeScreenState::noteCategoryBuilt(int index) { m_categoryFocusHandles.insert(index); }

bool HomeScreenState::searchFieldDown()
{
    emit clearFocusRequested();
    return !m_filteredRows.isEmpty();
}

void HomeScreenState::backRequest()
{
    const qint64 now = scope().read(schedulerProvider).nowMs();
    if (!m_lastBackPress || now - *m_lastBackPress > kBackWindowMs) {
        m_lastBackPress = now;
        scope().read(navigatorProvider).showMessage(QStringLiteral("Presiona ATRÁS de nuevo para salir"), kBackWindowMs, true);
        return;
    }
    scope().read(navigatorProvider).requestQuit();
}

void HomeScreenState::logout()
{
    emit clearFocusRequested();
    scope().read(authRepositoryProvider).logout(this, [this] {
        // One turn of the event loop first; the whole stack is replaced, so
        // nothing touches this object afterwards.
        scope().read(schedulerProvider).singleShot(0, this, [this] {
            scope().read(navigatorProvider).replaceAll(QStringLiteral("LoginScreen"));
        });
    });
}

int HomeScreenState::columnsForWidth(qreal width)
{
    return std::max(1, int(qCeil(width / 200.0)));
}

qreal HomeScreenState::scrollTarget(int index, int columns, qreal windowWidth, qreal windowHeight, qreal maxExtent)
{
    const int cols = std::max(1, columns);
    const int row = index / cols;
    const qreal rowHeight = windowWidth * 0.75 / cols + 16;
    const qreal target = row * rowHeight - windowHeight / 2 + rowHeight / 2;
    return std::clamp(target, qreal(0), std::max(qreal(0), maxExtent));
}

qreal HomeScreenState::cardScrollTarget(int index, int columns, qreal cellHeight, qreal topMargin, qreal viewHeight,
                                        qreal maxExtent)
{
    const int row = std::max(0, index) / std::max(1, columns);
    const qreal cardCentre = topMargin + row * cellHeight + (cellHeight - 16) / 2;
    return std::clamp(cardCentre - viewHeight / 2, qreal(0), std::max(qreal(0), maxExtent));
}

} // namespace orvo
