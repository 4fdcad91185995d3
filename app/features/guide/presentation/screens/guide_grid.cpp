#include "features/guide/presentation/screens/guide_grid.h"

#include "portal/stream/catch_up_url_builder.h"

#include <Qt>
#include <algorithm>
#include <limits>

namespace orvo {

qint64 GuideGrid::halfHourFloor(qint64 ms)
{
    const qint64 r = ms % kHalfHourMs;
    return ms - (r < 0 ? r + kHalfHourMs : r);
}

void GuideGrid::setRows(LiveStreamList rows)
{
    m_rows = std::move(rows);
    m_row = std::clamp(m_row, 0, std::max(0, rowCount() - 1));
}

void GuideGrid::reset(int row, qint64 nowMs)
{
    m_row = std::clamp(row, 0, std::max(0, rowCount() - 1));
    m_minMs = nowMs - kReachMs;
    m_maxMs = nowMs + kReachMs;
    // Now near the left, with the last half hour before it in view.
    m_viewStart = halfHourFloor(nowMs) - kHalfHourMs;
    m_anchor = nowMs;
    m_block = blockAt(m_row, nowMs);
}

GuideGrid::Extent GuideGrid::extentOf(const Block &block, qint64 fromMs, qint64 toMs, double axisWidth)
{
    if (toMs <= fromMs)
        return {};
    const double scale = axisWidth / double(toMs - fromMs);
    const double x = std::max(0.0, double(block.startMs - fromMs) * scale) + 1;
    return {x, std::max(2.0, std::min(axisWidth, double(block.endMs - fromMs) * scale) - x - 1)};
}

QList<GuideGrid::Block> GuideGrid::blocks(int row, qint64 fromMs, qint64 toMs) const
{
    QList<Block> out;
    if (row < 0 || row >= rowCount() || fromMs >= toMs)
        return out;
    // From the half hour before to the one after: a stretch without
    // programmes is cut at half hours, and its edges fall inside.
    const qint64 first = halfHourFloor(fromMs);
    const qint64 last = halfHourFloor(toMs - 1) + kHalfHourMs;
    const GuideListings listings = m_lookup ? m_lookup(row, first, last) : GuideListings{};

    auto addGap = [&](qint64 from, qint64 to) {
        for (qint64 s = from; s < to;) {
            const qint64 e = std::min(to, halfHourFloor(s) + kHalfHourMs);
            if (e > fromMs && s < toMs)
                out.append(Block{s, e, std::nullopt});
            s = e;
        }
    };
    qint64 t = first;
    qint64 previousEnd = std::numeric_limits<qint64>::min();
    for (const GuideListing &listing : listings) {
        if (listing.endMs <= previousEnd)
            continue; // overlaps are resolved upstream; never go back in time
        const qint64 start = std::max(listing.startMs, previousEnd);
        if (start > t)
            addGap(t, start);
        if (listing.endMs > fromMs && start < toMs)
            out.append(Block{start, listing.endMs, listing});
        t = previousEnd = listing.endMs;
    }
    if (t < last)
        addGap(t, last);
    return out;
}

GuideGrid::Block GuideGrid::blockAt(int row, qint64 timeMs) const
{
    const QList<Block> found = blocks(row, timeMs, timeMs + 1);
    if (!found.isEmpty())
        return found.first();
    const qint64 start = halfHourFloor(timeMs);
    return Block{start, start + kHalfHourMs, std::nullopt};
}

void GuideGrid::focusBlock(Block block)
{
    m_block = std::move(block);
    keepInView(0);
    m_anchor = std::clamp(m_block.startMs, m_viewStart, viewEndMs() - 1);
}

void GuideGrid::keepInView(qint64)
{
    const qint64 s = m_block.startMs;
    const qint64 e = m_block.endMs;
    if (s < m_viewStart) {
        // Its start in view; of a programme longer than the view, its end.
        m_viewStart = halfHourFloor(e - s <= kSpanMs ? s : e - kSpanMs + kHalfHourMs);
    } else if (s >= m_viewStart + kSpanMs - kHalfHourMs) {
        // Starting in the last half hour or later: it moves near the left.
        m_viewStart = halfHourFloor(s) - kHalfHourMs;
    }
}

GuideGrid::Action GuideGrid::handleKey(int key, qint64 nowMs)
{
    if (rowCount() == 0)
        return key == Qt::Key_Escape || key == Qt::Key_Back ? Action::Close : Action::None;
    switch (key) {
    case Qt::Key_Right:
        if (m_block.endMs < m_maxMs)
            focusBlock(blockAt(m_row, m_block.endMs));
        return Action::Moved;
    case Qt::Key_Left:
        if (m_block.startMs > m_minMs)
            focusBlock(blockAt(m_row, m_block.startMs - 1));
        return Action::Moved;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int step = (key == Qt::Key_PageUp || key == Qt::Key_PageDown) ? m_rowsPerPage : 1;
        const int sign = (key == Qt::Key_Up || key == Qt::Key_PageUp) ? -1 : 1;
        m_row = std::clamp(m_row + sign * step, 0, rowCount() - 1);
        m_block = blockAt(m_row, m_anchor);
        return Action::Moved;
    }
    case Qt::Key_Home:
        reset(m_row, nowMs);
        return Action::Moved;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
        return enterAction(nowMs);
    case Qt::Key_Escape:
    case Qt::Key_Back:
        return Action::Close;
    default:
        return Action::None;
    }
}

GuideGrid::Action GuideGrid::enterAction(qint64 nowMs) const
{
    if (rowCount() == 0)
        return Action::None;
    const bool onNow = m_block.startMs <= nowMs && nowMs < m_block.endMs;
    if (onNow)
        return Action::PlayLive;
    if (!m_block.listing)
        return Action::Moved; // nothing known to show or play
    if (m_block.endMs <= nowMs && isInArchive(m_rows[m_row], m_block, nowMs))
        return Action::PlayCatchUp;
    return Action::ShowDetails;
}

void GuideGrid::focusAt(int row, qint64 timeMs)
{
    if (row < 0 || row >= rowCount())
        return;
    m_row = row;
    m_anchor = timeMs;
    m_block = blockAt(row, timeMs);
}

void GuideGrid::scrollTime(qint64 deltaMs, qint64 nowMs)
{
    const qint64 lowest = nowMs - kReachMs;
    const qint64 highest = nowMs + kReachMs - kSpanMs;
    m_viewStart = std::clamp(m_viewStart + deltaMs, lowest, highest);
    // The focus follows into the view, at the same place on screen.
    m_anchor = std::clamp(m_anchor + deltaMs, m_viewStart, viewEndMs() - 1);
    m_block = blockAt(m_row, m_anchor);
}

bool GuideGrid::isInArchive(const LiveStream &channel, const Block &block, qint64 nowMs)
{
    if (!block.listing || block.endMs > nowMs)
        return false;
    const GuideListing &p = *block.listing;
    if (CatchUpUrlBuilder::isPlayable(channel.hasArchive, channel.archiveDays, p.startMs, p.endMs, nowMs))
        return true;
    // Otherwise the portal's own word on this programme (the listing's
    // has_archive), which also covers catalogues that do not say which
    // channels keep an archive.
    return p.hasArchive;
}

} // namespace orvo
