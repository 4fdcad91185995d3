#pragma once
// What one view of channels is showing, told to a guide so that it asks
// only for that: a grid's cards in view, its focused or hovered card, a
// carousel's entries (now and next), a guide grid's rows in view or its
// focused row (full listings). A new set withdraws the previous one at once
// (nothing is asked for what was scrolled past) and is demanded only once it
// has stayed the same for `settleMs`, so scrolling and quick focus moves ask
// for nothing.
#include "core/providers/provider_scope.h"
#include "portal/guide/full_guide.h"
#include "portal/guide/programme_guide.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>

namespace orvo {

class ProviderScope;

class GuideInterest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(orvo::ProviderScope *providers READ providers WRITE setProviders NOTIFY providersChanged)
    Q_PROPERTY(Priority priority READ priority WRITE setPriority NOTIFY priorityChanged)
    // Which guide is asked: now and next (the default) or full listings.
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(int settleMs READ settleMs WRITE setSettleMs NOTIFY settleMsChanged)
    // False while the view is not shown: nothing is demanded.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    enum class Priority {
        Playing = int(ProgrammeGuide::Priority::Playing),
        Focused = int(ProgrammeGuide::Priority::Focused),
        Visible = int(ProgrammeGuide::Priority::Visible),
    };
    Q_ENUM(Priority)
    enum class Kind { NowAndNext, FullListings };
    Q_ENUM(Kind)

    static constexpr int kDefaultSettleMs = 300;
    // A view never shows more entries than this at once.
    static constexpr int kMaxRows = 200;

    explicit GuideInterest(QObject *parent = nullptr);
    ~GuideInterest() override;

    ProviderScope *providers() const { return m_providers.data(); }
    void setProviders(ProviderScope *providers);
    Priority priority() const { return m_priority; }
    void setPriority(Priority priority);
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    int settleMs() const { return m_settleMs; }
    void setSettleMs(int ms);
    bool active() const { return m_active; }
    void setActive(bool active);

    // The channels shown now (identifiers), in the order they matter.
    Q_INVOKABLE void show(const QStringList &streamIds);
    // The same for rows `first` to `last` of a channel list model (its
    // "streamId" role); nothing when first < 0.
    Q_INVOKABLE void showRows(QAbstractItemModel *model, int first, int last);
    Q_INVOKABLE void clear();

    // What was last handed to the guide (tests).
    QStringList demanded() const { return m_demanded; }

signals:
    void providersChanged();
    void priorityChanged();
    void kindChanged();
    void settleMsChanged();
    void activeChanged();

private:
    // The guide of this kind is at hand (read from the scope once).
    bool hasGuide();
    void demand();
    void withdraw();
    void demandLater();

    QPointer<ProviderScope> m_providers;
    QPointer<ProgrammeGuide> m_guide;
    QPointer<FullGuide> m_fullGuide;
    Scheduler *m_scheduler = nullptr;
    Priority m_priority = Priority::Visible;
    Kind m_kind = Kind::NowAndNext;
    int m_settleMs = kDefaultSettleMs;
    bool m_active = true;
    QStringList m_shown;    // what the view shows
    QStringList m_demanded; // what the guide was told
    Scheduler::TimerId m_settleTimer = 0;
};

} // namespace orvo
