#pragma once
// Catch-up: a programme of a channel's archive served as one seekable
// MPEG-TS file, from the archive's fixed-size chunks (archive_media.h). Its
// length is known up front (chunks × chunk size), so byte ranges map to
// chunks by arithmetic; the timestamps of each chunk are shifted by its
// distance from the programme's start, so the file plays as one piece, and
// continuity counters run on within each connection.
#include "archive_media.h"
#include "http.h"
#include "ts_stream.h"

#include <QObject>
#include <optional>

class QTimer;

namespace portal {

// What a catch-up address names.
struct TimeshiftRequest
{
    QString user;
    QString password;
    QString streamId;
    qint64 startSecs = 0; // Unix seconds
    int minutes = 0;
};

// /timeshift/U/P/MINUTES/YYYY-MM-DD:HH-MM/ID.ts (split at "/"), with the
// start on the portal's clock; none when it does not read.
std::optional<TimeshiftRequest> timeshiftFromPath(const QList<QByteArray> &segments);
// username=&password=&stream=&start=YYYY-MM-DD:HH-MM&duration=MINUTES
std::optional<TimeshiftRequest> timeshiftFromQuery(const QueryList &query);

// Bytes first..last (inclusive) of a resource.
struct ByteRange
{
    qint64 first = 0;
    qint64 last = -1;
};
// The Range header against `size` bytes: the whole resource when there is
// none (or it cannot be read, or asks for several ranges), the range asked
// for, or none when it cannot be satisfied.
std::optional<ByteRange> rangeOf(const QByteArray &header, qint64 size, bool *partial);

class TimeshiftSession : public QObject
{
    Q_OBJECT
public:
    using FaultLookup = std::function<StreamFault()>;

    // Sends bytes `range` of the programme of `chunks` chunks that begins
    // at `startSecs`; the head is the caller's.
    TimeshiftSession(HttpConnection *connection, ArchiveMedia *media, const Channel &channel, qint64 startSecs,
                     qint64 chunks, ByteRange range, FaultLookup fault);
    void start();

    static constexpr double kBytesPerSecond = double(ArchiveMedia::kChunkBytes) / ArchiveMedia::kChunkSeconds;

private:
    void pump();
    void chunkArrived(qint64 index, std::shared_ptr<const QByteArray> chunk);

    HttpConnection *m_connection;
    ArchiveMedia *m_media;
    Channel m_channel;
    qint64 m_startSecs;
    qint64 m_chunks;
    qint64 m_next;      // next byte of the programme to send
    qint64 m_end;       // one past the last byte to send
    FaultLookup m_fault;
    QTimer *m_timer;
    qint64 m_sent = 0;  // bytes sent on this connection
    qint64 m_chunkIndex = -1;
    QByteArray m_chunk; // chunk m_chunkIndex as this connection sends it
    bool m_waiting = false;
    ContinuityCounters m_cc;
};

} // namespace portal
