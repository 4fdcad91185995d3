#include "features/live/presentation/screens/channel_grid.h"

#include "features/live/presentation/screens/home_screen_context.h"

#include <QVariantMap>
#include <QtMath>
#include <algorithm>

namespace orvo {

ChannelGrid::ChannelGrid(HomeScreenContext &context, QObject *parent) : QObject(parent), m_context(context) {}

void ChannelGrid::show(const LiveStreamList &channels, const QList<int> &rows)
{
    m_channels = channels;
    m_rows = rows;
    m_model.setStreams(m_channels, m_rows);
}

void ChannelGrid::restart()
{
    m_cursor = 0;
    m_context.publish();
    emit scrollToTopRequested();
}

void ChannelGrid::tap(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_cursor = index;
    m_context.publish();
    emit focusRequested();
    emit channelChosen(m_channels[m_rows[index]]);
}

void ChannelGrid::moveCursor(int index, int columns)
{
    if (m_rows.isEmpty())
        return;
    m_cursor = std::clamp(index, 0, int(m_rows.size()) - 1);
    m_context.publish();
    emit scrollToIndexRequested(m_cursor, std::max(1, columns));
}

std::optional<int> ChannelGrid::jumpTarget(int key, int columns, int rowsPerPage) const
{
    const int n = count();
    const int h = m_cursor;
    const int page = std::max(1, rowsPerPage) * columns;
    int target;
    switch (key) {
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = n - 1;
        break;
    case Qt::Key_PageDown:
        // As Down does: short of a full page, the last card.
        target = h + page < n ? h + page : n - 1;
        break;
    case Qt::Key_PageUp:
        // Short of a full page, the same column in the first row.
        target = h - page >= 0 ? h - page : h % columns;
        break;
    default:
        return std::nullopt;
    }
    // A cursor left past a shortened list comes back inside it.
    return std::clamp(target, 0, std::max(0, n - 1));
}

bool ChannelGrid::handleKey(int key, int columns, int rowsPerPage)
{
    const int n = count();
    const int cols = std::max(1, columns);
    int &h = m_cursor;
    auto moveTo = [&](int target) {
        h = target;
        m_context.publish();
        emit scrollToIndexRequested(h, cols);
        return true;
    };
    // A remote has no Home and End keys; its channel keys page the grid.
    const bool pageKey = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (pageKey || !m_context.isTelevisionDevice()) {
        if (const std::optional<int> target = jumpTarget(key, cols, rowsPerPage)) {
            if (n > 0 && *target != h)
                moveTo(*target);
            return true;
        }
    }
    switch (key) {
    case Qt::Key_Right:
        if (h < n - 1)
            return moveTo(h + 1);
        return true;
    case Qt::Key_Left:
        if (h % cols == 0)
            return false; // the outer handler moves to the categories
        return moveTo(h - 1);
    case Qt::Key_Down:
        if (h + cols < n)
            return moveTo(h + cols);
        if (h < n - 1)
            return moveTo(n - 1);
        return true;
    case Qt::Key_Up:
        if (h - cols < 0)
            return false; // default traversal, usually to the top bar
        return moveTo(h - cols);
    case Qt::Key_Return:
    case Qt::Key_Select:
        // A cursor left past a shortened list opens nothing.
        if (h >= 0 && h < n)
            emit channelChosen(m_channels[m_rows[h]]);
        return true;
    default:
        return false;
    }
}

int ChannelGrid::cardOf(const QString &streamId, int rowHint) const
{
    // The position in the whole list is checked against the identifier,
    // since the list may have been reloaded meanwhile.
    int row = rowHint;
    if (row < 0 || row >= m_channels.size() || m_channels[row].streamId != streamId) {
        row = -1;
        for (qsizetype i = 0; i < m_channels.size(); ++i) {
            if (m_channels[i].streamId == streamId) {
                row = int(i);
                break;
            }
        }
    }
    return row < 0 ? -1 : int(m_rows.indexOf(row));
}

void ChannelGrid::returnFromPlayer(const QVariant &closing)
{
    if (m_context.isTelevisionDevice()) {
        if (!m_rows.isEmpty())
            emit returnRequested();
        return;
    }
    // The cursor goes to the channel the player was showing when it closed,
    // which zapping may have changed; the player had the whole list.
    const QVariantMap result = closing.toMap();
    // Not in the grid (the search hides it): the cursor stays.
    revealChannel(result.value(QStringLiteral("streamId")).toString(), result.value(QStringLiteral("index"), -1).toInt());
}

bool ChannelGrid::revealChannel(const QString &streamId, int rowHint)
{
    if (streamId.isEmpty())
        return false;
    const int index = cardOf(streamId, rowHint);
    if (index < 0)
        return false;
    m_cursor = index;
    m_context.publish();
    emit revealCardRequested(index);
    return true;
}

int ChannelGrid::cursorRow() const
{
    return m_cursor >= 0 && m_cursor < m_rows.size() ? m_rows[m_cursor] : -1;
}

int ChannelGrid::columnsForWidth(qreal width)
{
    return std::max(1, int(qCeil(width / kColumnWidth)));
}

qreal ChannelGrid::scrollTarget(int index, int columns, qreal windowWidth, qreal windowHeight, qreal maxExtent)
{
    const int cols = std::max(1, columns);
    const int row = index / cols;
    const qreal rowHeight = windowWidth * kChannelPanelShare / cols + kCardSpacing;
    const qreal target = row * rowHeight - windowHeight / 2 + rowHeight / 2;
    return std::clamp(target, qreal(0), std::max(qreal(0), maxExtent));
}

qreal ChannelGrid::cardScrollTarget(int index, int columns, qreal cellHeight, qreal topMargin, qreal viewHeight,
                                    qreal maxExtent)
{
    const int row = std::max(0, index) / std::max(1, columns);
    const qreal cardCentre = topMargin + row * cellHeight + (cellHeight - kCardSpacing) / 2;
    return std::clamp(cardCentre - viewHeight / 2, qreal(0), std::max(qreal(0), maxExtent));
}

} // namespace orvo
