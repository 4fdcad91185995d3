#include "shared/every_channel_search.h"

#include "core/platform/off_thread.h"
#include "portal/catalogue/search_text.h"

namespace orvo {

EveryChannelSearch::EveryChannelSearch(AllChannelsCatalogue &catalogue, QObject *parent)
    : QObject(parent), m_catalogue(catalogue)
{
    // A list fetched afresh ("Actualizar", another session) answers the
    // text on screen again.
    connect(&m_catalogue, &AllChannelsCatalogue::currentChanged, this, [this] {
        if (m_waitingForList || m_catalogue.current() == m_results || search_text::fold(m_text).empty())
            return;
        ++m_generation;
        if (m_cancel)
            m_cancel->store(true);
        setBusy(true);
        run();
    });
}

EveryChannelSearch::~EveryChannelSearch()
{
    if (m_cancel)
        m_cancel->store(true);
}

void EveryChannelSearch::setText(const QString &text)
{
    if (text == m_text && (m_busy || m_resultText == text))
        return;
    m_text = text;
    ++m_generation;
    if (m_cancel)
        m_cancel->store(true); // a search for an older text is of no use now
    if (search_text::fold(text).empty()) {
        // Nothing to look for: no results, and nothing to fetch.
        answered(m_generation, m_results, QList<int>());
        return;
    }
    setBusy(true);
    run();
}

void EveryChannelSearch::run()
{
    if (m_searching || m_waitingForList)
        return; // the latest text follows when that ends
    if (search_text::fold(m_text).empty())
        return;
    AllChannelsCatalogue::Snapshot list = m_catalogue.current();
    if (!list) {
        m_waitingForList = true;
        m_catalogue.load(this, [this](LoadResult<AllChannelsCatalogue::Snapshot> r) {
            m_waitingForList = false;
            m_error = r.error;
            if (r.value->isEmpty()) {
                answered(m_generation, r.value, QList<int>());
                return;
            }
            run();
        });
        return;
    }
    m_searching = true;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    const quint64 generation = m_generation;
    // The user waits on it: at the UI thread's priority.
    runPromptlyOffThread<std::optional<QList<int>>>(
        this, [list, text = m_text, cancel = m_cancel] { return list->searchIndex().find(text, cancel.get()); },
        [this, generation, list](std::optional<QList<int>> rows) {
            m_searching = false;
            answered(generation, list, std::move(rows));
        });
}

void EveryChannelSearch::answered(quint64 generation, AllChannelsCatalogue::Snapshot list, std::optional<QList<int>> rows)
{
    if (generation != m_generation || !rows) {
        run(); // a newer text waits
        return;
    }
    m_rows = std::move(*rows);
    m_results = std::move(list);
    m_resultText = m_text;
    setBusy(false);
    emit resultsChanged();
}

void EveryChannelSearch::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

} // namespace orvo
