#pragma once
// The home screen's "Buscar en todas las categorías": the toggle beside the
// search field (remembered in the preferences) and, while it is on and the
// field holds text, the search over every channel of the portal in place of
// the selected category's filter. The list of every channel is fetched on
// the first such search and kept for the session; each result card shows
// its category's name.
#include "portal/catalogue/all_channels_catalogue.h"

#include <QObject>
#include <memory>

namespace orvo {

class EveryChannelSearch;
class HomeScreenContext;

class SearchEverywhere : public QObject
{
    Q_OBJECT
public:
    explicit SearchEverywhere(HomeScreenContext &context, QObject *parent = nullptr);
    ~SearchEverywhere() override;

    // The toggle, as the preferences remember it (off at first).
    bool isOn() const;
    void setOn(bool on);
    // Every change of the search text (the search field closed: empty).
    void setText(const QString &text);
    // The search field opened, or the toggle went on while it is open.
    void prepare();

    // The grid shows this search's results rather than the category's.
    bool isActive() const;
    // Its results: positions in channels()->channels(), best first.
    QList<int> rows() const;
    AllChannelsCatalogue::Snapshot channels() const;
    // The list of every channel is being fetched, or the search runs.
    bool isBusy() const;
    QString error() const;

signals:
    // The results, or whether they are the ones shown, changed.
    void resultsChanged();

private:
    EveryChannelSearch &search();

    HomeScreenContext &m_context;
    std::unique_ptr<EveryChannelSearch> m_search; // made on first use
    QString m_text;
    mutable std::optional<bool> m_on;
};

} // namespace orvo
