/*
 * Tracks the streams one view shows and hands them to the guide of the chosen kind once they have
 * stayed unchanged for settleMs. Any change of the shown set, providers, kind or activity first
 * withdraws: it cancels the settle timer and clears this object's demand in the guide. demandLater
 * then re-arms a single settle timer. When that timer fires, m_demanded takes m_shown and demand
 * passes it on with the priority. hasGuide reads the guide and the scheduler from the provider
 * scope lazily and caches them until the providers change.
 */
#include "shared/guide_interest.h"

#include "core/providers/platform_providers.h"
#include "core/providers/provider_scope.h"
#include "portal/portal_providers.h"
#include "shared/channel_list_model.h"

#include <exception>

namespace orvo {

GuideInterest::GuideInterest(QObject *parent) : QObject(parent) {}

GuideInterest::~GuideInterest()
{
    // Both guides may have been read, after a change of kind, so both are told.
    if (m_guide)
        m_guide->clearDemand(this);
    if (m_fullGuide)
        m_fullGuide->clearDemand(this);
    if (m_scheduler && m_settleTimer)
        m_scheduler->cancel(m_settleTimer);
}

void GuideInterest::setProviders(ProviderScope *providers)
{
    if (m_providers == providers)
        return;
    // This withdraws before the pointers are dropped, so the old guides forget this object's
    // demand.
    withdraw();
    m_providers = providers;
    m_guide = nullptr;
    m_fullGuide = nullptr;
    m_scheduler = nullptr;
    emit providersChanged();
    demandLater();
}

bool GuideInterest::hasGuide()
{
    // A cached guide of the current kind needs no scope lookup.
    if (m_kind == Kind::NowAndNext ? bool(m_guide) : bool(m_fullGuide))
        return true;
    ProviderScope *scope = m_providers ? m_providers.data() : ProviderScope::of(qmlEngine(this));
    if (!scope)
        return false;
    try {
        // The scheduler is read first. If reading a guide throws, the scheduler is reset so no
        // timer is armed without a guide.
        m_scheduler = &scope->read(schedulerProvider);
        if (m_kind == Kind::NowAndNext)
            m_guide = &scope->read(programmeGuideProvider);
        else
            m_fullGuide = &scope->read(fullGuideProvider);
    } catch (const std::exception &) {
        // No preferences store (a view shown without a session): no guide.
        m_scheduler = nullptr;
        return false;
    }
    return true;
}

void GuideInterest::demand()
{
    // The enum's int value, defined from ProgrammeGuide::Priority, is passed on as a
    // GuideRequestQueue::Priority.
    const auto priority = GuideRequestQueue::Priority(int(m_priority));
    if (m_kind == Kind::NowAndNext && m_guide)
        m_guide->setDemand(this, priority, m_demanded);
    else if (m_kind == Kind::FullListings && m_fullGuide)
        m_fullGuide->setDemand(this, priority, m_demanded);
}

void GuideInterest::setPriority(Priority priority)
{
    if (m_priority == priority)
        return;
    m_priority = priority;
    emit priorityChanged();
    // A change of priority re-demands the settled set at once, without a new settle wait. Nothing
    // is sent while nothing is demanded.
    if (!m_demanded.isEmpty() && hasGuide())
        demand();
}

void GuideInterest::setKind(Kind kind)
{
    if (m_kind == kind)
        return;
    withdraw();
    m_kind = kind;
    emit kindChanged();
    demandLater();
}

void GuideInterest::setSettleMs(int ms)
{
    if (m_settleMs == ms)
        return;
    // Negative values become 0. A settle timer that is already running keeps its old delay.
    m_settleMs = std::max(0, ms);
    emit settleMsChanged();
}

void GuideInterest::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    if (active)
        demandLater();
    else
        withdraw();
}

void GuideInterest::show(const QStringList &streamIds)
{
    // An unchanged set keeps the pending timer or the current demand.
    if (streamIds == m_shown)
        return;
    // Only the first kMaxRows identifiers are kept.
    m_shown = streamIds.mid(0, kMaxRows);
    withdraw();
    demandLater();
}

void GuideInterest::showRows(QAbstractItemModel *model, int first, int last)
{
    QStringList ids;
    if (model && first >= 0) {
        const int role = ChannelListModel::StreamIdRole;
        // For first 10, last 500 and a 300-row model, last becomes min(500, 299, 209) = 209, which
        // gives 200 ids.
        last = std::min({last, model->rowCount() - 1, first + kMaxRows - 1});
        for (int row = first; row <= last; ++row)
            ids.append(model->data(model->index(row, 0), role).toString());
    }
    show(ids);
}

void GuideInterest::clear() { show({}); }

void GuideInterest::withdraw()
{
    if (m_scheduler && m_settleTimer) {
        m_scheduler->cancel(m_settleTimer);
        m_settleTimer = 0;
    }
    // The guides are told only when something was actually demanded.
    if (!m_demanded.isEmpty()) {
        if (m_guide)
            m_guide->clearDemand(this);
        if (m_fullGuide)
            m_fullGuide->clearDemand(this);
    }
    m_demanded.clear();
}

void GuideInterest::demandLater()
{
    // When inactive, showing nothing or without a guide, no timer is armed; withdraw has already
    // left nothing demanded.
    if (!m_active || m_shown.isEmpty() || !hasGuide())
        return;
    // Each new set restarts the settle wait from zero.
    if (m_settleTimer)
        m_scheduler->cancel(m_settleTimer);
    m_settleTimer = m_scheduler->singleShot(m_settleMs, this, [this] {
        m_settleTimer = 0;
        // These are checked again on firing, because activity may have ended or the guide may be
        // gone.
        if (!m_active || !hasGuide())
            return;
        m_demanded = m_shown;
        demand();
    });
}

} // namespace orvo
