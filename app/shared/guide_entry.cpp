/*
 * Keeps one channel's now-and-next labels in step with a programme guide. Each setter ends in
 * refresh, which reads the guide's now and next for the stream, stores the strings and the
 * progress, emits changed only when one of them differs, and arms a single scheduler timer through
 * scheduleNext. The guide is either pinned by setGuide, even when null, or looked up lazily from a
 * provider scope in guide(). attach swaps guides: it cancels the pending timer and moves the
 * guideChanged connection, so that only updates for this stream refresh the entry.
 */
#include "shared/guide_entry.h"

#include "core/providers/provider_scope.h"
#include "portal/guide/programme_guide.h"
#include "portal/portal_providers.h"

#include <QDateTime>
#include <algorithm>
#include <exception>

namespace orvo {

GuideEntry::GuideEntry(QObject *parent) : QObject(parent) {}

GuideEntry::~GuideEntry()
{
    // The timer belongs to the guide's scheduler, so it can only be cancelled while the guide
    // still exists; the QPointer is null once the guide is gone.
    if (m_guide && m_timer)
        m_guide->scheduler().cancel(m_timer);
}

void GuideEntry::setProviders(ProviderScope *providers)
{
    if (m_providers == providers)
        return;
    m_providers = providers;
    emit providersChanged();
    // Only a looked-up guide is dropped: guide() then reads it again from the new scope during the
    // refresh.
    if (!m_guideGiven) {
        attach(nullptr);
        refresh();
    }
}

void GuideEntry::setGuide(ProgrammeGuide *guide)
{
    // From now on guide() never consults a scope, even when `guide` is null.
    m_guideGiven = true;
    attach(guide);
    refresh();
}

void GuideEntry::attach(ProgrammeGuide *guide)
{
    // The timer id belongs to the old guide's scheduler, so it is cancelled there before the guide
    // is switched.
    if (m_guide && m_timer)
        m_guide->scheduler().cancel(m_timer);
    m_timer = 0;
    disconnect(m_connection);
    m_guide = guide;
    if (m_guide) {
        m_connection = connect(m_guide, &ProgrammeGuide::guideChanged, this, [this](const QString &id) {
            if (id == m_streamId)
                refresh();
        });
    }
}

ProgrammeGuide *GuideEntry::guide()
{
    // m_guideGiven makes a given guide final, null included, so no scope lookup happens.
    if (m_guide || m_guideGiven)
        return m_guide;
    // Explicit providers take precedence over the scope found through this object's QML engine.
    ProviderScope *scope = m_providers ? m_providers.data() : ProviderScope::of(qmlEngine(this));
    if (!scope)
        return nullptr;
    try {
        // attach caches the guide and connects to guideChanged, so later calls return early.
        attach(&scope->read(programmeGuideProvider));
    } catch (const std::exception &) {
        return nullptr; // no preferences store: no guide
    }
    return m_guide;
}

void GuideEntry::setStreamId(const QString &streamId)
{
    if (m_streamId == streamId)
        return;
    m_streamId = streamId;
    emit streamIdChanged();
    refresh();
}

void GuideEntry::setTracksProgress(bool tracks)
{
    if (m_tracksProgress == tracks)
        return;
    m_tracksProgress = tracks;
    emit tracksProgressChanged();
    refresh();
}

QString GuideEntry::clockText(qint64 utcMs)
{
    return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString GuideEntry::nowLine() const
{
    return m_title.isEmpty() ? QString() : QStringLiteral("Ahora: ") + m_title;
}

QString GuideEntry::nextLine() const
{
    return m_nextTitle.isEmpty() ? QString() : QStringLiteral("Después: ") + m_nextTitle + u' ' + m_nextStart;
}

void GuideEntry::refresh()
{
    QString title, range, nextTitle, nextStart;
    qreal progress = 0;
    // An empty stream id skips the lookup, and every field is cleared below.
    ProgrammeGuide *g = m_streamId.isEmpty() ? nullptr : guide();
    if (g) {
        const NowNext nn = g->nowNext(m_streamId);
        if (nn.now) {
            const GuideListing &now = *nn.now;
            title = now.title;
            // For example "20:00–21:30", with an en dash between the two local times.
            range = clockText(now.startMs) + QChar(0x2013) + clockText(now.endMs);
            const qint64 length = now.endMs - now.startMs;
            // For a 20:00–21:00 programme (3,600,000 ms) at 20:15, progress is 900,000 / 3,600,000
            // = 0.25. A clock before the start gives 0, and one past the end gives 1.
            progress = std::clamp(qreal(g->wallClockMs() - now.startMs) / qreal(length), qreal(0), qreal(1));
        }
        if (nn.next) {
            nextTitle = nn.next->title;
            nextStart = clockText(nn.next->startMs);
        }
    }
    const bool differs = title != m_title || range != m_timeRange || progress != m_progress
        || nextTitle != m_nextTitle || nextStart != m_nextStart;
    m_title = title;
    m_timeRange = range;
    m_progress = progress;
    m_nextTitle = nextTitle;
    m_nextStart = nextStart;
    // This runs even when nothing changed, so the timer is always re-armed from the current state.
    scheduleNext();
    if (differs)
        emit changed();
}

void GuideEntry::scheduleNext()
{
    if (!m_guide)
        return;
    Scheduler &scheduler = m_guide->scheduler();
    scheduler.cancel(m_timer);
    m_timer = 0;
    if (m_streamId.isEmpty())
        return;
    // Wake when a programme ends or begins, and every tick while the
    // elapsed part is shown.
    const qint64 now = m_guide->wallClockMs();
    const qint64 change = m_guide->nextChangeMs(m_streamId);
    // -1 means the guide reports no later change for this stream.
    qint64 wait = change > now ? change - now : -1;
    if (m_tracksProgress && !m_title.isEmpty())
        wait = wait < 0 ? kProgressTickMs : std::min<qint64>(wait, kProgressTickMs);
    if (wait < 0)
        return;
    // The wait is capped at kMaxCacheMs, so the entry reads the guide at least that often.
    wait = std::min<qint64>(wait, ProgrammeGuide::kMaxCacheMs);
    m_timer = scheduler.singleShot(int(wait), this, [this] {
        // The id is cleared first, so refresh's scheduleNext does not cancel a timer that has
        // already fired.
        m_timer = 0;
        refresh();
    });
}

} // namespace orvo
