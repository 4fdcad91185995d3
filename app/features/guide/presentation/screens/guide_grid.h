#pragma once
// The guide grid's cursor and time window: which channel row and which
// programme has the focus, which two hours are in view, and what the keys
// do to them. A row's programmes come from a lookup the screen provides
// (the full guide); between and around them, where the guide says nothing,
// the grid shows blocks of "no information" that the focus can rest on, so
// the arrows always move in time. Enter is worked out here too: a programme
// on now plays live, one in the archive plays as catch-up, a future one
// shows its details.
#include "portal/catalogue/live_entities.h"
#include "portal/guide/guide_listing.h"

#include <functional>
#include <optional>

namespace orvo {

class GuideGrid
{
public:
    static constexpr qint64 kHalfHourMs = 30LL * 60 * 1000;
    // About two hours in view.
    static constexpr qint64 kSpanMs = 4 * kHalfHourMs;
    // The focus does not travel further than this from now.
    static constexpr qint64 kReachMs = 7LL * 24 * 3600 * 1000;

    // A block of a row: a programme, or a stretch the guide says nothing of.
    struct Block {
        qint64 startMs = 0;
        qint64 endMs = 0;
        std::optional<GuideListing> listing; // none: no information
        bool operator==(const Block &) const = default;
    };

    enum class Action {
        None,        // the key is not the grid's
        Moved,       // the focus or the view moved (or stayed at an edge)
        PlayLive,    // the focused channel plays live
        PlayCatchUp, // the focused programme plays from the archive
        ShowDetails, // the focused programme's details
        Close,       // leave the guide
    };

    // The programmes of a row that overlap [fromMs, toMs), sorted, disjoint.
    using Lookup = std::function<GuideListings(int row, qint64 fromMs, qint64 toMs)>;

    void setRows(LiveStreamList rows);
    void setLookup(Lookup lookup) { m_lookup = std::move(lookup); }
    // Rows a page key moves by (what the view shows).
    void setRowsPerPage(int rows) { m_rowsPerPage = std::max(1, rows); }

    // Focus on `row` at `nowMs`, with now near the left of the view.
    void reset(int row, qint64 nowMs);
    // A key (Qt::Key value) at `nowMs`.
    Action handleKey(int key, qint64 nowMs);
    // What Enter does on the focused block at `nowMs`.
    Action enterAction(qint64 nowMs) const;

    // The mouse: focus the block of `row` at `timeMs`; move the view in time.
    void focusAt(int row, qint64 timeMs);
    void scrollTime(qint64 deltaMs, qint64 nowMs);
    // The listings changed: the focused block is looked up again.
    void refocus() { m_block = blockAt(m_row, m_anchor); }

    // The blocks of `row` that overlap [fromMs, toMs), programmes and the
    // stretches between them, covering the whole interval.
    QList<Block> blocks(int row, qint64 fromMs, qint64 toMs) const;

    // Where a block of the view [fromMs, toMs) sits on an axis `axisWidth`
    // pixels wide: cut at the axis's ends, a pixel of gap on each side and
    // at least 2 pixels wide, so that the shortest programme stays visible.
    struct Extent {
        double x = 0;
        double width = 0;
    };
    static Extent extentOf(const Block &block, qint64 fromMs, qint64 toMs, double axisWidth);

    int rowCount() const { return int(m_rows.size()); }
    const LiveStreamList &rows() const { return m_rows; }
    int focusedRow() const { return m_row; }
    const Block &focusedBlock() const { return m_block; }
    qint64 viewStartMs() const { return m_viewStart; }
    qint64 viewEndMs() const { return m_viewStart + kSpanMs; }

    // Whether a programme that has ended can be played from the channel's
    // archive at `nowMs`.
    static bool isInArchive(const LiveStream &channel, const Block &block, qint64 nowMs);
    static qint64 halfHourFloor(qint64 ms);

private:
    // The block of the focused row that holds `timeMs`.
    Block blockAt(int row, qint64 timeMs) const;
    void focusBlock(Block block);
    void keepInView(qint64 nowMs);

    LiveStreamList m_rows;
    Lookup m_lookup;
    int m_rowsPerPage = 8;
    int m_row = 0;
    // Where the focus is in time: a vertical move keeps it.
    qint64 m_anchor = 0;
    qint64 m_viewStart = 0;
    qint64 m_minMs = 0;
    qint64 m_maxMs = 0;
    Block m_block;
};

} // namespace orvo
