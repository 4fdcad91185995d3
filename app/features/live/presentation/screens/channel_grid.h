#pragma once
// The home screen's channel grid: the channels it shows (rows of a list, fed
// by whoever has one), the cursor, the keys that move it and open a channel,
// the cursor's place when the player closes, and the scroll arithmetic that
// keeps the cursor's card in sight. Scrolling and focus are the view's: they
// are requested through signals.
#include "shared/channel_list_model.h"

#include <QObject>
#include <QVariant>
#include <optional>

namespace orvo {

class HomeScreenContext;

class ChannelGrid : public QObject
{
    Q_OBJECT
public:
    // The grid has a column for every started 200 px of its width.
    static constexpr qreal kColumnWidth = 200;
    // Each card is followed by 16 px of spacing, across and down.
    static constexpr qreal kCardSpacing = 16;
    // The channel panel's share of the window's width (the category column
    // has the rest); the estimate of a row's height from the window size
    // starts from it.
    static constexpr qreal kChannelPanelShare = 0.75;

    explicit ChannelGrid(HomeScreenContext &context, QObject *parent = nullptr);

    ChannelListModel *model() { return &m_model; }
    // Shows rows `rows` of `channels`, in order. The cursor stays where it
    // is, also past the end of a shortened list.
    void show(const LiveStreamList &channels, const QList<int> &rows);
    // The whole list the rows are taken from.
    const LiveStreamList &channels() const { return m_channels; }
    int count() const { return int(m_rows.size()); }

    int cursor() const { return m_cursor; }
    // A new list is on its way: the cursor on the first card, the view at
    // the top.
    void restart();

    // A key press (not a repeat) while the grid has focus; true when handled.
    // `rowsPerPage`: how many rows one screen of the grid shows (Page Up and
    // Page Down move by that many).
    bool handleKey(int key, int columns, int rowsPerPage = 1);
    // A click or tap on card `index`.
    void tap(int index);
    // Puts the cursor on card `index` (clamped into the grid) and scrolls it
    // into view, as the arrows do.
    void moveCursor(int index, int columns);
    // The player closed with `closing` (what it was playing then: see
    // ChannelSwitcher::closingResult).
    void returnFromPlayer(const QVariant &closing);
    // Puts the cursor on the card of channel `streamId` (row `rowHint` of the
    // whole list, when that still holds it) and asks for it to be focused in
    // view; false when the grid does not show it.
    bool revealChannel(const QString &streamId, int rowHint = -1);
    // The cursor card's row in the whole list, or -1.
    int cursorRow() const;

    // Columns for the grid's width.
    static int columnsForWidth(qreal width);
    // The scroll offset that centres card `index`'s row, estimated from the
    // window size.
    static qreal scrollTarget(int index, int columns, qreal windowWidth, qreal windowHeight, qreal maxExtent);
    // The same from the grid's real geometry (rows of `cellHeight`, the
    // spacing at the end of each, below `topMargin`) and its visible height.
    static qreal cardScrollTarget(int index, int columns, qreal cellHeight, qreal topMargin, qreal viewHeight,
                                  qreal maxExtent);

signals:
    // Card `index` was chosen (Enter or a tap): the player is to open on it.
    void channelChosen(const LiveStream &channel);
    void focusRequested();
    // Animate the grid so that card `index`'s row is centred.
    void scrollToIndexRequested(int index, int columns);
    // Jump the grid to the top without animation.
    void scrollToTopRequested();
    // The player closed on a TV device: after the next frame, jump the grid
    // to the top and focus it.
    void returnRequested();
    // The player closed on the desktop: once the screen shows again, focus
    // the grid with card `index` (the cursor) in view.
    void revealCardRequested(int index);

private:
    // Keys that move the cursor by more than a card: Home, End, Page Up and
    // Page Down: the card each moves it to; nothing for other keys. A TV
    // device takes the remote's channel keys (Page Up and Page Down) alone.
    std::optional<int> jumpTarget(int key, int columns, int rowsPerPage) const;
    // The card showing row `row` of the whole list, or -1.
    int cardOf(const QString &streamId, int rowHint) const;

    HomeScreenContext &m_context;
    LiveStreamList m_channels;
    QList<int> m_rows;
    ChannelListModel m_model;
    int m_cursor = 0;
};

} // namespace orvo
