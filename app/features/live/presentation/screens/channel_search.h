#pragma once
// The home screen's channel search: the list searched (the channels of the
// selected category), its lower-cased names index, the search text and
// whether the search field is open, and the rows of the list whose names
// contain the text. A long list's index is built on a worker, so the UI
// thread only swaps it in; a search typed meanwhile applies once it is there.
//
// The search filters whatever list it is given; the rows go to the grid
// through resultsChanged().
#include "features/live/presentation/screens/lower_case_names.h"
#include "portal/catalogue/live_entities.h"

#include <QObject>
#include <functional>
#include <optional>

namespace orvo {

class HomeScreenContext;

class ChannelSearch : public QObject
{
    Q_OBJECT
public:
    // From this many channels on, the index is built on a worker.
    static constexpr int kIndexOnWorkerFrom = 5000;

    explicit ChannelSearch(HomeScreenContext &context, QObject *parent = nullptr);

    // A list ready to show, with its index unless that is to follow.
    struct Prepared {
        LiveStreamList channels;
        std::optional<LowerCaseNames> names;
    };
    // Gets a new list ready for show(): a short list is indexed at once; a
    // long one shows without its index while there is nothing to search
    // for, and is indexed on a worker first while there is. `ready` runs
    // on this thread, at once or later (never once this object is gone).
    void prepare(LiveStreamList channels, std::function<void(Prepared)> ready);
    // Shows `list`, searched with the trimmed text; without an index one is
    // built on a worker afterwards.
    void show(Prepared list);
    // No list (a reload shows the progress indicator meanwhile).
    void clear();

    const LiveStreamList &channels() const { return m_channels; }
    // The matching channels, as positions in channels().
    const QList<int> &rows() const { return m_rows; }
    // The matching channels, as a list of their own.
    LiveStreamList matchingChannels() const;

    QString text() const { return m_text; }
    bool isOpen() const { return m_isOpen; }
    // Every change of the search field's text.
    void setText(const QString &text);
    void open();
    // Closes the field and forgets the text: every channel shows again.
    void close();

signals:
    // The list or its matching rows changed (the view's properties are
    // published right after).
    void resultsChanged();
    // The search field is to take the focus.
    void focusRequested();

private:
    void indexOnWorker();
    // Frees a long list on a worker (tens of thousands of channels take a
    // while); a short one goes here.
    static void releaseOnWorker(LiveStreamList channels, LowerCaseNames names);
    // Searches `query` as typed: only the emptiness test trims, a typed
    // trailing space is part of the needle.
    void run(const QString &query);
    // False when the needle has to wait for the index (the rows stay).
    bool apply(const QString &needle);
    void publishResults();

    HomeScreenContext &m_context;
    LiveStreamList m_channels;
    LowerCaseNames m_names;          // of m_channels, built once per list
    bool m_indexPending = false;     // m_names is still being built
    bool m_searchWaiting = false;    // a search waits for it
    quint64 m_generation = 0;        // counts the lists shown
    QList<int> m_rows;
    QString m_text;
    bool m_isOpen = false;
};

} // namespace orvo
