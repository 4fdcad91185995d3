/*
 * Parses catch-up addresses, in path or query form, into a TimeshiftRequest, resolves a Range
 * header against the programme's byte length, and streams the chosen bytes through
 * TimeshiftSession. A session walks its range one archive chunk at a time. pump() writes from the
 * chunk it holds, and when the position crosses into another chunk it asks ArchiveMedia for that
 * chunk, prefetches the one after, and sets m_waiting. chunkArrived() then stores and rewrites the
 * chunk and queues pump() again. pump() runs on a 100 ms timer and on every bytesWritten, and
 * stops on a closed connection, a drop or cut fault, or the end of the range.
 */
#include "timeshift.h"

#include "guide.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>

namespace portal {
namespace {
// The timer lets pump() notice a fault being set or cleared even when no bytes are being written.
constexpr int kTickMs = 100;
// Never more than this waits in the socket: a client that stops reading
// costs nothing more.
constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
// The queue check runs between writes, so at most kMaxQueuedBytes plus one write of this size is
// ever waiting in the socket.
constexpr qint64 kWriteBytes = 256 * 1024;
constexpr int kMaxMinutes = 24 * 60;

// The text is parsed as a wall time and then placed on portalZone(), so the same text gives the
// same Unix seconds on any machine.
std::optional<qint64> startOf(const QString &text)
{
    const QDateTime wall = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd:HH-mm"));
    if (!wall.isValid())
        return std::nullopt;
    return QDateTime(wall.date(), wall.time(), portalZone()).toSecsSinceEpoch();
}

// Non-numeric, zero, negative or over-a-day values give none, which rejects the whole request.
std::optional<int> minutesOf(const QString &text)
{
    bool ok = false;
    const int minutes = text.toInt(&ok);
    if (!ok || minutes < 1 || minutes > kMaxMinutes)
        return std::nullopt;
    return minutes;
}

} // namespace

// Segment 0 is the empty text before the leading "/". Each segment is percent-decoded before it is
// parsed, and ".ts" is cut off to give the stream id.
std::optional<TimeshiftRequest> timeshiftFromPath(const QList<QByteArray> &segments)
{
    // "", "timeshift", U, P, MINUTES, START, ID.ts
    if (segments.size() != 7 || !segments[6].endsWith(".ts"))
        return std::nullopt;
    const std::optional<int> minutes = minutesOf(percentDecode(segments[4]));
    const std::optional<qint64> start = startOf(percentDecode(segments[5]));
    if (!minutes || !start)
        return std::nullopt;
    return TimeshiftRequest{percentDecode(segments[2]), percentDecode(segments[3]),
                            percentDecode(segments[6].chopped(3)), *start, *minutes};
}

// Only duration and start are validated; the credentials and stream id are taken as found.
std::optional<TimeshiftRequest> timeshiftFromQuery(const QueryList &query)
{
    const std::optional<int> minutes = minutesOf(queryValue(query, QStringLiteral("duration")));
    const std::optional<qint64> start = startOf(queryValue(query, QStringLiteral("start")));
    if (!minutes || !start)
        return std::nullopt;
    return TimeshiftRequest{queryValue(query, QStringLiteral("username")), queryValue(query, QStringLiteral("password")),
                            queryValue(query, QStringLiteral("stream")), *start, *minutes};
}

// Example with size 1000: "bytes=100-" gives 100..999, "bytes=-300" gives 700..999, "bytes=-5000"
// gives 0..999, "bytes=990-2000" gives 990..999, "bytes=1000-" gives none, and "bytes=5-2" gives
// the whole resource. *partial becomes true only when a range read from the header is returned.
std::optional<ByteRange> rangeOf(const QByteArray &header, qint64 size, bool *partial)
{
    *partial = false;
    const ByteRange whole{0, size - 1};
    const QByteArray asked = header.trimmed();
    if (!asked.startsWith("bytes=") || asked.contains(','))
        return whole;
    const QByteArray value = asked.mid(6).trimmed();
    const qsizetype dash = value.indexOf('-');
    if (dash < 0)
        return whole;
    bool okFirst = false, okLast = false;
    const QByteArray firstText = value.left(dash).trimmed();
    const QByteArray lastText = value.mid(dash + 1).trimmed();
    ByteRange range;
    if (firstText.isEmpty()) {
        // The last N bytes.
        const qint64 n = lastText.toLongLong(&okLast);
        if (!okLast || n < 0)
            return whole;
        // "bytes=-0" asks for no bytes, which cannot be satisfied.
        if (n == 0)
            return std::nullopt;
        range = ByteRange{std::max<qint64>(0, size - n), size - 1};
    } else {
        range.first = firstText.toLongLong(&okFirst);
        range.last = lastText.isEmpty() ? size - 1 : lastText.toLongLong(&okLast);
        if (!okFirst || (!lastText.isEmpty() && !okLast) || range.first < 0)
            return whole;
        if (range.first >= size)
            return std::nullopt;
        if (range.last < range.first)
            return whole; // not a valid range: ignored, as HTTP says
        range.last = std::min(range.last, size - 1);
    }
    *partial = true;
    return range;
}

// The session is a child of the connection and is destroyed with it. m_end is one past range.last.
TimeshiftSession::TimeshiftSession(HttpConnection *connection, ArchiveMedia *media, const Channel &channel,
                                   qint64 startSecs, qint64 chunks, ByteRange range, FaultLookup fault)
    : QObject(connection), m_connection(connection), m_media(media), m_channel(channel), m_startSecs(startSecs),
      m_chunks(chunks), m_next(range.first), m_end(range.last + 1), m_fault(std::move(fault)), m_timer(new QTimer(this))
{
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &TimeshiftSession::pump);
    connect(m_connection->socket(), &QTcpSocket::bytesWritten, this, &TimeshiftSession::pump);
}

void TimeshiftSession::start()
{
    m_timer->start();
    pump();
}

void TimeshiftSession::chunkArrived(qint64 index, std::shared_ptr<const QByteArray> chunk)
{
    m_waiting = false;
    if (!chunk) {
        // Nothing more can be sent: the client sees the file end early.
        m_timer->stop();
        m_connection->drop();
        return;
    }
    // Rewritten from the first packet this connection sends on: timestamps
    // by the chunk's distance from the start, counters running on.
    m_chunk = *chunk;
    m_chunkIndex = index;
    auto *data = reinterpret_cast<uchar *>(m_chunk.data());
    // Only packets from the one holding m_next onward are rewritten, because earlier ones never go
    // out on this connection, so the counters stay consecutive. For example, 10 000 bytes into the
    // chunk gives packet 10000 / 188 = 53.
    const qint64 firstPacket = (m_next - index * ArchiveMedia::kChunkBytes) / kTsPacketSize;
    for (qint64 p = firstPacket; p < ArchiveMedia::kChunkPackets; ++p) {
        shiftTimestamps(data + p * kTsPacketSize, index * ArchiveMedia::kChunkTicks);
        m_cc.rewrite(data + p * kTsPacketSize);
    }
    // Queued: a chunk at hand arrives while pump() asks for it.
    QMetaObject::invokeMethod(this, &TimeshiftSession::pump, Qt::QueuedConnection);
}

void TimeshiftSession::pump()
{
    if (!m_connection->isOpen()) {
        m_timer->stop();
        return;
    }
    const StreamFault fault = m_fault();
    const FaultEffect effect = faultEffect(fault, kBytesPerSecond);
    if (effect.drop) {
        m_timer->stop();
        m_connection->drop();
        return;
    }
    // The limit is compared with m_sent, so it counts this connection's bytes whatever offset the
    // range started at.
    const qint64 limit = effect.limitBytes;
    while (!m_waiting && m_next < m_end) {
        // At the limit a Cut ends the response cleanly. Other faults just return, and the timer
        // retries until the limit rises.
        if (m_sent >= limit) {
            if (fault.kind == StreamFault::Cut) {
                m_timer->stop();
                m_connection->finish();
            }
            return; // stalled: more when the fault is cleared
        }
        if (m_connection->socket()->bytesToWrite() > kMaxQueuedBytes)
            return; // more once the client has read some
        const qint64 index = m_next / ArchiveMedia::kChunkBytes;
        if (index != m_chunkIndex) {
            m_waiting = true;
            // The following chunk is prefetched only if the programme has one.
            if (index + 1 < m_chunks)
                m_media->prefetch(m_channel, m_startSecs + (index + 1) * ArchiveMedia::kChunkSeconds);
            m_media->request(m_channel, m_startSecs + index * ArchiveMedia::kChunkSeconds, this,
                             [this, index](std::shared_ptr<const QByteArray> chunk, const QString &) {
                                 chunkArrived(index, std::move(chunk));
                             });
            return;
        }
        const qint64 offset = m_next - index * ArchiveMedia::kChunkBytes;
        // The write is bounded by the rest of the chunk, the rest of the range, one write, and the
        // room left under the fault limit. For example, 100 bytes before a chunk's end, that
        // chunk's last 100 bytes go out.
        const qint64 count = std::min({ArchiveMedia::kChunkBytes - offset, m_end - m_next, kWriteBytes, limit - m_sent});
        m_connection->write(m_chunk.mid(offset, count));
        m_next += count;
        m_sent += count;
    }
    if (m_next >= m_end) {
        m_timer->stop();
        m_connection->finish();
    }
}

} // namespace portal
