/*
 * Keeps the searched list, its lower-cased names index and the matching rows in step. prepare()
 * decides whether a new list's index is built at once or on a worker, show() swaps the list in and
 * filters it, and setText() and close() filter again through run() and apply(). A generation
 * counter, raised by each show() and clear(), lets an index finished late on a worker be dropped
 * once another list is in place. While the index is pending, a search is only marked as waiting
 * and runs when the index lands.
 */
#include "features/live/presentation/screens/channel_search.h"

#include "core/platform/off_thread.h"
#include "features/live/presentation/screens/home_screen_context.h"

#include <numeric>

namespace orvo {

namespace {
LowerCaseNames indexOf(const LiveStreamList &channels)
{
    LowerCaseNames names;
    names.build(channels);
    return names;
}
} // namespace

ChannelSearch::ChannelSearch(HomeScreenContext &context, QObject *parent) : QObject(parent), m_context(context) {}

void ChannelSearch::prepare(LiveStreamList channels, std::function<void(Prepared)> ready)
{
    // Below kIndexOnWorkerFrom (5000) channels the index is built on the calling thread, and
    // `ready` runs before prepare() returns.
    if (channels.size() < kIndexOnWorkerFrom) {
        LowerCaseNames names = indexOf(channels);
        ready({std::move(channels), std::move(names)});
        return;
    }
    if (m_text.trimmed().isEmpty()) {
        // Nothing to search for yet: the list shows at once and its index
        // follows on a worker.
        ready({std::move(channels), std::nullopt});
        return;
    }
    // Both lambdas capture `channels` by value: the worker indexes its own copy, and the result
    // callback hands `ready` the list together with the finished index.
    runOffThread<LowerCaseNames>(
        this, [channels] { return indexOf(channels); },
        [channels, ready = std::move(ready)](LowerCaseNames names) { ready({channels, std::move(names)}); });
}

void ChannelSearch::show(Prepared list)
{
    // The previous list and index are kept aside so they are released only after publishResults()
    // has let the grid take the new rows.
    LiveStreamList old = std::exchange(m_channels, std::move(list.channels));
    LowerCaseNames oldNames = std::exchange(m_names, list.names ? std::move(*list.names) : LowerCaseNames());
    // Raising the generation makes indexOnWorker's callback ignore any index still being built for
    // the previous list.
    ++m_generation;
    m_indexPending = !list.names;
    m_searchWaiting = false;
    // A new list is searched with the trimmed text.
    apply(m_text.trimmed().toLower());
    // The grid lets go of the old list here, before it is released.
    publishResults();
    releaseOnWorker(std::move(old), std::move(oldNames));
    if (m_indexPending)
        indexOnWorker();
}

void ChannelSearch::clear()
{
    LiveStreamList old = std::exchange(m_channels, {});
    LowerCaseNames oldNames = std::exchange(m_names, {});
    ++m_generation;
    m_indexPending = m_searchWaiting = false;
    m_rows.clear();
    publishResults();
    releaseOnWorker(std::move(old), std::move(oldNames));
}

void ChannelSearch::indexOnWorker()
{
    runOffThread<LowerCaseNames>(
        this, [channels = m_channels] { return indexOf(channels); },
        [this, generation = m_generation](LowerCaseNames names) {
            if (generation != m_generation)
                return; // another list is shown by now
            m_names = std::move(names);
            m_indexPending = false;
            // A search typed while the index was being built runs now with the current text.
            if (std::exchange(m_searchWaiting, false))
                run(m_text);
        });
}

void ChannelSearch::releaseOnWorker(LiveStreamList channels, LowerCaseNames names)
{
    // A short list is freed here when the by-value parameters go out of scope.
    if (channels.size() < kIndexOnWorkerFrom)
        return;
    (void)runInBackground([channels = std::move(channels), names = std::move(names)]() mutable {
        channels = {};
        names = {};
    });
}

LiveStreamList ChannelSearch::matchingChannels() const
{
    LiveStreamList out;
    out.reserve(m_rows.size());
    for (int i : m_rows)
        out.append(m_channels[i]);
    return out;
}

void ChannelSearch::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    run(text);
}

void ChannelSearch::open()
{
    m_isOpen = true;
    m_context.publish();
    emit focusRequested();
}

void ChannelSearch::close()
{
    m_text.clear();
    run(QString());
    m_isOpen = false;
    m_context.publish();
    m_context.clearFocus();
}

void ChannelSearch::run(const QString &query)
{
    if (apply(query.trimmed().isEmpty() ? QString() : query.toLower()))
        publishResults();
    else
        m_context.publish(); // the search text itself
}

bool ChannelSearch::apply(const QString &needle)
{
    if (needle.isEmpty()) {
        m_searchWaiting = false;
        // An empty needle matches every channel: for 3 channels the rows become 0, 1, 2.
        m_rows.resize(m_channels.size());
        std::iota(m_rows.begin(), m_rows.end(), 0);
        return true;
    }
    if (m_indexPending) {
        // Applied as soon as the index is there, a moment from now.
        m_searchWaiting = true;
        return false;
    }
    m_rows = m_names.indicesContaining(needle);
    return true;
}

void ChannelSearch::publishResults()
{
    emit resultsChanged();
    m_context.publish();
}

} // namespace orvo
