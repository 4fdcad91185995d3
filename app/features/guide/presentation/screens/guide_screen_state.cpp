/*
 * Runs the guide screen on top of a GuideGrid. start takes the scheduler and the full guide from
 * the providers, loads the channel rows from the playback args, puts the focus at now, and starts
 * a tick that repeats. Keys and clicks go through the grid, and act turns the Action it returns
 * into a focus announcement, the player, the details panel or a pop. tick and guide changes raise
 * m_revision and m_now, which tells the view to ask blocksFor again. teardown is run by the
 * destructor, and the callbacks check m_tornDown so that nothing acts after it.
 */
#include "features/guide/presentation/screens/guide_screen_state.h"

#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/providers/platform_providers.h"
#include "features/player/domain/playback_args.h"
#include "portal/guide/full_guide.h"
#include "portal/portal_providers.h"

#include <QDateTime>
#include <QLocale>
#include <Qt>

namespace orvo {

namespace {

// fromMSecsSinceEpoch gives local time, so a programme shows its start on the device's clock as
// HH:mm.
QString clock(qint64 utcMs) { return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("HH:mm")); }

} // namespace

GuideScreenState::GuideScreenState(QObject *parent)
    : ScreenState(parent), m_wallClockMs([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // The grid knows only row numbers, and the lookup maps each row to its channel's streamId.
    // Without a guide, or for a row out of range, it returns nothing, and the grid fills the row
    // with "no information" blocks.
    m_grid.setLookup([this](int row, qint64 fromMs, qint64 toMs) {
        if (!m_guide || row < 0 || row >= m_grid.rowCount())
            return GuideListings{};
        return m_guide->listings(m_grid.rows()[row].streamId, fromMs, toMs);
    });
}

GuideScreenState::~GuideScreenState() { teardown(); }

void GuideScreenState::start(const QVariant &args, const QString &title)
{
    // start runs at most once, and only once a provider scope exists, because every later call
    // needs the scheduler and the navigator.
    if (m_started || !providers())
        return;
    m_started = true;
    m_scheduler = &providers()->read(schedulerProvider);
    // If reading the provider throws, m_guide stays null, and the lookup and the connection below
    // both allow for that.
    try {
        m_guide = &providers()->read(fullGuideProvider);
    } catch (const std::exception &) {
        // No stored session: the rows show "no information".
    }
    if (m_guide) {
        connect(m_guide, &FullGuide::listingsChanged, this, [this] {
            // Raising the revision makes the view lay out every row again, not only the focused
            // one.
            ++m_revision;
            emit revisionChanged();
            // The focused block may now be a programme.
            m_grid.refocus();
            announceFocus();
        });
    }
    const PlaybackArgs playback = args.value<PlaybackArgs>();
    m_title = title;
    m_grid.setRows(playback.channels);
    m_model.setChannels(playback.channels);
    m_now = wallNow();
    // With no channels the row is 0, and reset clamps it to the grid's bounds anyway.
    m_grid.reset(playback.channels.isEmpty() ? 0 : playback.currentIndex(), m_now);
    log(QStringLiteral("📅 Guía abierta: %1 canales").arg(m_grid.rowCount()));
    // A single shot that tick schedules again, which makes it repeat. m_tickTimer keeps the id so
    // that teardown can cancel the pending shot.
    m_tickTimer = m_scheduler->singleShot(kNowTickMs, this, [this] { tick(); });
    emit rowsChanged();
    announceFocus();
    emit nowChanged();
}

void GuideScreenState::teardown()
{
    // Does nothing before start and on a second call, so the destructor can always call it.
    if (m_tornDown || !m_started)
        return;
    m_tornDown = true;
    if (m_scheduler && m_tickTimer)
        m_scheduler->cancel(m_tickTimer);
    if (m_guide)
        disconnect(m_guide, nullptr, this, nullptr);
}

void GuideScreenState::tick()
{
    // The shot has fired, so its id is cleared first, and teardown will not cancel a timer that is
    // already spent.
    m_tickTimer = 0;
    if (m_tornDown)
        return;
    m_now = wallNow();
    emit nowChanged();
    // What was on now may have ended: the blocks' kinds are read again.
    ++m_revision;
    emit revisionChanged();
    m_tickTimer = m_scheduler->singleShot(kNowTickMs, this, [this] { tick(); });
}

bool GuideScreenState::handleKey(int key, bool isAutoRepeat)
{
    if (!m_started || m_tornDown)
        return false;
    // While the details are shown, other keys return false and go unhandled rather than moving the
    // grid underneath.
    if (m_detailsShown) {
        // The details close with Enter or Back; nothing else moves meanwhile.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Back
            || key == Qt::Key_Select) {
            if (!isAutoRepeat)
                closeDetails();
            return true;
        }
        return false;
    }
    // The current time is read for each key, rather than the tick's m_now, so Home and Enter judge
    // "now" at the moment of the press.
    const GuideGrid::Action action = m_grid.handleKey(key, wallNow());
    if (action == GuideGrid::Action::None)
        return false;
    // Holding an arrow moves on; holding Enter or Back does not act again.
    if (isAutoRepeat && action != GuideGrid::Action::Moved)
        return true;
    act(action);
    return true;
}

void GuideScreenState::announceFocus()
{
    emit focusChanged();
    // focusChanged is sent on every call, but viewChanged only when the view's start really moved,
    // so a move inside the view does not scroll the axis.
    if (m_grid.viewStartMs() != m_announcedViewStartMs) {
        m_announcedViewStartMs = m_grid.viewStartMs();
        emit viewChanged();
    }
}

void GuideScreenState::act(GuideGrid::Action action)
{
    switch (action) {
    case GuideGrid::Action::None:
        return;
    case GuideGrid::Action::Moved:
        announceFocus();
        return;
    case GuideGrid::Action::PlayLive:
        openPlayer(false);
        return;
    case GuideGrid::Action::PlayCatchUp:
        openPlayer(true);
        return;
    case GuideGrid::Action::ShowDetails:
        m_detailsShown = true;
        emit detailsShownChanged();
        return;
    case GuideGrid::Action::Close:
        close();
        return;
    }
}

void GuideScreenState::openPlayer(bool catchUp)
{
    const int row = m_grid.focusedRow();
    if (row < 0 || row >= m_grid.rowCount())
        return;
    // The player gets the focused channel and the whole row list. Catch-up details are added only
    // when the block is a programme.
    PlaybackArgs args(m_grid.rows()[row], m_grid.rows());
    const GuideGrid::Block &block = m_grid.focusedBlock();
    if (catchUp && block.listing)
        args.catchUp = CatchUpProgramme{block.listing->title, block.listing->startMs, block.listing->endMs};
    Navigator &navigator = providers()->read(navigatorProvider);
    navigator.push(
        QStringLiteral("PlayerScreen"), {{QStringLiteral("args"), QVariant::fromValue(args)}}, this,
        [this](const QVariant &result) {
            // Back from the player: the row of the channel it ended on.
            const int index = result.toMap().value(QStringLiteral("index"), -1).toInt();
            // A missing or negative index means no usable channel, and after teardown the answer
            // is ignored.
            if (m_tornDown || index < 0 || index >= m_grid.rowCount())
                return;
            m_now = wallNow();
            // The grid is refocused only if the player ended on another channel, so coming back to
            // the same one keeps the focused programme.
            if (index != m_grid.focusedRow())
                m_grid.focusAt(index, m_now);
            emit nowChanged();
            announceFocus();
        },
        QStringLiteral("player_") + args.channel.streamId);
}

void GuideScreenState::close()
{
    if (!m_started || m_tornDown)
        return;
    providers()->read(navigatorProvider).pop();
}

void GuideScreenState::closeDetails()
{
    if (!m_detailsShown)
        return;
    m_detailsShown = false;
    emit detailsShownChanged();
}

QString GuideScreenState::kindOf(const GuideGrid::Block &block, int row) const
{
    // Checked in this order: gaps, then on now, then future, then ended programmes split by the
    // archive test. For example, with m_now at 20:30, a block from 20:00 to 21:00 is "now".
    if (!block.listing)
        return QStringLiteral("none");
    if (block.startMs <= m_now && m_now < block.endMs)
        return QStringLiteral("now");
    if (block.startMs > m_now)
        return QStringLiteral("future");
    return GuideGrid::isInArchive(m_grid.rows()[row], block, m_now) ? QStringLiteral("archive") : QStringLiteral("past");
}

QVariantList GuideScreenState::blocksFor(int row, double fromMs, double toMs, double axisWidth, int) const
{
    QVariantList out;
    if (row < 0 || row >= m_grid.rowCount())
        return out;
    // Laid out here rather than in each block's bindings: a page of rows
    // scrolled or a move in time rebinds hundreds of blocks at once.
    for (const GuideGrid::Block &block : m_grid.blocks(row, qint64(fromMs), qint64(toMs))) {
        // For example, a two-hour view on a 1200 px axis with a block from 30 to 60 minutes in
        // gives x = 300 + 1 = 301 and width = 600 − 301 − 1 = 298.
        const GuideGrid::Extent extent = GuideGrid::extentOf(block, qint64(fromMs), qint64(toMs), axisWidth);
        out.append(QVariantMap{
            {QStringLiteral("startMs"), double(block.startMs)},
            {QStringLiteral("x"), extent.x},
            {QStringLiteral("width"), extent.width},
            {QStringLiteral("title"), block.listing ? block.listing->title : QString()},
            {QStringLiteral("kind"), kindOf(block, row)},
        });
    }
    return out;
}

void GuideScreenState::clickAt(int row, double timeMs)
{
    if (!m_started || row < 0 || row >= m_grid.rowCount())
        return;
    const GuideGrid::Block &focused = m_grid.focusedBlock();
    // A click inside the block that already has the focus acts like Enter. Any other click only
    // moves the focus there.
    if (row == m_grid.focusedRow() && qint64(timeMs) >= focused.startMs && qint64(timeMs) < focused.endMs) {
        act(m_grid.enterAction(wallNow()));
        return;
    }
    m_grid.focusAt(row, qint64(timeMs));
    announceFocus();
}

void GuideScreenState::scrollTime(double deltaMs)
{
    if (!m_started)
        return;
    // The grid keeps the view within kReachMs of now, counted at this moment.
    m_grid.scrollTime(qint64(deltaMs), wallNow());
    announceFocus();
}

QString GuideScreenState::channelNumber(int row) const
{
    // num is optional, and a channel without one shows an empty number.
    if (row < 0 || row >= m_grid.rowCount() || !m_grid.rows()[row].num)
        return {};
    return QString::number(*m_grid.rows()[row].num);
}

bool GuideScreenState::channelHasArchive(int row) const
{
    return row >= 0 && row < m_grid.rowCount() && m_grid.rows()[row].hasArchive;
}

QString GuideScreenState::focusedTitle() const
{
    const GuideGrid::Block &block = m_grid.focusedBlock();
    return block.listing ? block.listing->title : QStringLiteral("Sin información");
}

QString GuideScreenState::focusedTimes() const
{
    const GuideGrid::Block &block = m_grid.focusedBlock();
    if (m_grid.rowCount() == 0)
        return {};
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(block.startMs);
    // "Hoy" when the start falls on the same local date as m_now. Otherwise a short Spanish date,
    // whatever the device's locale.
    const QString day = start.date() == QDateTime::fromMSecsSinceEpoch(m_now).date()
        ? QStringLiteral("Hoy")
        : QLocale(QLocale::Spanish).toString(start.date(), QStringLiteral("ddd d MMM"));
    return day + QStringLiteral(" · ") + clock(block.startMs) + QStringLiteral(" – ") + clock(block.endMs);
}

QString GuideScreenState::focusedDescription() const
{
    const GuideGrid::Block &block = m_grid.focusedBlock();
    return block.listing ? block.listing->description : QString();
}

QString GuideScreenState::focusedStatus() const
{
    const int row = m_grid.focusedRow();
    if (row < 0 || row >= m_grid.rowCount())
        return {};
    // Turns the kind string into the status line. A gap ("none") gives an empty status.
    const QString kind = kindOf(m_grid.focusedBlock(), row);
    if (kind == QLatin1String("now"))
        return QStringLiteral("En directo");
    if (kind == QLatin1String("archive"))
        return QStringLiteral("Disponible en el archivo");
    if (kind == QLatin1String("past"))
        return QStringLiteral("No disponible en el archivo");
    if (kind == QLatin1String("future"))
        return QStringLiteral("Próximamente");
    return {};
}

} // namespace orvo
