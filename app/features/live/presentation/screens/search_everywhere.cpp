#include "features/live/presentation/screens/search_everywhere.h"

#include "core/platform/preferences_store.h"
#include "features/live/presentation/screens/home_screen_context.h"
#include "portal/catalogue/search_text.h"
#include "shared/every_channel_search.h"

namespace orvo {

namespace {
// A choice of the user, not of the session: logout leaves it.
const QString kSearchEverywhereKey = QStringLiteral("orvo_search_all_categories");
} // namespace

SearchEverywhere::SearchEverywhere(HomeScreenContext &context, QObject *parent) : QObject(parent), m_context(context)
{
}

SearchEverywhere::~SearchEverywhere() = default;

EveryChannelSearch &SearchEverywhere::search()
{
    if (!m_search) {
        m_search = std::make_unique<EveryChannelSearch>(m_context.everyChannel());
        connect(m_search.get(), &EveryChannelSearch::resultsChanged, this, &SearchEverywhere::resultsChanged);
        connect(m_search.get(), &EveryChannelSearch::busyChanged, this, &SearchEverywhere::resultsChanged);
    }
    return *m_search;
}

bool SearchEverywhere::isOn() const
{
    if (!m_on && !m_context.hasProviders())
        return false; // the view's first look, before the scope is there
    if (!m_on)
        m_on = m_context.preferences().getBool(kSearchEverywhereKey).value_or(false);
    return *m_on;
}

void SearchEverywhere::setOn(bool on)
{
    if (on == isOn())
        return;
    m_on = on;
    m_context.preferences().setBool(kSearchEverywhereKey, on);
    if (on)
        search().setText(m_text);
    emit resultsChanged();
}

void SearchEverywhere::setText(const QString &text)
{
    m_text = text;
    if (isOn())
        search().setText(text);
    emit resultsChanged();
}

void SearchEverywhere::prepare()
{
    // The search opened with the toggle on: a search in every category is
    // coming, so the list is fetched while the first word is typed rather
    // than after it. A fetch that failed is not asked again at once.
    if (isOn())
        m_context.everyChannel().load(this, [](LoadResult<AllChannelsCatalogue::Snapshot>) {});
}

bool SearchEverywhere::isActive() const
{
    return isOn() && !search_text::fold(m_text).empty();
}

QList<int> SearchEverywhere::rows() const
{
    return m_search && isActive() ? m_search->rows() : QList<int>();
}

AllChannelsCatalogue::Snapshot SearchEverywhere::channels() const
{
    return m_search && isActive() ? m_search->channels() : nullptr;
}

bool SearchEverywhere::isBusy() const { return m_search && isActive() && m_search->isBusy(); }
QString SearchEverywhere::error() const { return m_search && isActive() ? m_search->error() : QString(); }

} // namespace orvo
