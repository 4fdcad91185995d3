#pragma once
// The search in every category as a screen runs it: the search text goes in
// at every keystroke, the results of the latest text come out. The list of
// every channel is fetched and indexed on the first search; every search
// runs on a worker, one at a time, and one that a newer text has made
// useless is cancelled on its way (the latest text wins), so the UI thread
// only swaps results in. A text without a letter or digit finds nothing.
#include "portal/catalogue/all_channels_catalogue.h"

#include <QList>
#include <QObject>
#include <atomic>
#include <memory>

namespace orvo {

class EveryChannelSearch : public QObject
{
    Q_OBJECT
public:
    explicit EveryChannelSearch(AllChannelsCatalogue &catalogue, QObject *parent = nullptr);
    ~EveryChannelSearch() override;

    // Every change of the search text.
    void setText(const QString &text);
    QString text() const { return m_text; }

    // The results of the text last answered (resultText()): positions in
    // channels()->channels(), best first (see ChannelSearchIndex::find).
    const QList<int> &rows() const { return m_rows; }
    AllChannelsCatalogue::Snapshot channels() const { return m_results; }
    QString resultText() const { return m_resultText; }
    // The catalogue's error when the list could not be used.
    QString error() const { return m_error; }
    // The text typed last is not answered yet (the list is being fetched,
    // or the search runs).
    bool isBusy() const { return m_busy; }

signals:
    void resultsChanged();
    void busyChanged();

private:
    void run();
    void answered(quint64 generation, AllChannelsCatalogue::Snapshot list, std::optional<QList<int>> rows);
    void setBusy(bool busy);

    AllChannelsCatalogue &m_catalogue;
    QString m_text;
    quint64 m_generation = 0; // counts the texts
    bool m_waitingForList = false;
    bool m_searching = false; // a worker runs
    std::shared_ptr<std::atomic<bool>> m_cancel;
    QList<int> m_rows;
    AllChannelsCatalogue::Snapshot m_results;
    QString m_resultText;
    QString m_error;
    bool m_busy = false;
};

} // namespace orvo
