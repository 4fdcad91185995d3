#pragma once
// Serving a clip as an endless live stream: packets are sent in real time and
// each pass over the clip moves the timestamps forward, so players see one
// continuous broadcast rather than a clip that jumps back every few seconds.
#include "media_library.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class QTimer;

namespace portal {

class HttpConnection;

inline constexpr qsizetype kTsPacketSize = 188;

// Offset of the PES header in a packet that starts an audio, video or
// private stream PES, or -1.
int pesOffset(const uchar *packet);
// A 33-bit PTS/DTS field as written in a PES header.
qint64 readTimestamp(const uchar *field);

// What one pass over the clip adds to the timestamps (90 kHz ticks): the
// longest of the elementary streams' spans plus one frame. 0 when unusable.
qint64 measureLoopTicks(const QByteArray &clip);

// Endless reading of a clip with timestamps and continuity counters rewritten.
class TsLooper
{
public:
    explicit TsLooper(std::shared_ptr<const Clip> clip) : m_clip(std::move(clip)) {}
    // Positions the reading at `packet` of pass `loop` with the counters in
    // the state a reading from the very start would have there, so pieces
    // read from separate loopers join up seamlessly (HLS segments).
    void seek(qint64 loop, qint64 packet);
    void read(qint64 packets, QByteArray &out);
    qint64 loops() const { return m_loop; }

private:
    void rewrite(uchar *packet);
    std::shared_ptr<const Clip> m_clip;
    qint64 m_packet = 0;
    qint64 m_loop = 0;
    std::array<uchar, 8192> m_nextCc{};
    std::array<bool, 8192> m_ccKnown{};
};

struct StreamFault
{
    // Http458 ... Limit refuse new requests only: a stream already playing
    // goes on, as a provider's connection limit lets the first stream be.
    enum Kind { None, Cut, Http500, Http404, Stall, Refuse, Http458, Http429, Http403, Http401, Limit };
    Kind kind = None;
    double seconds = 0; // for Cut and Stall
};

class StreamSession : public QObject
{
    Q_OBJECT
public:
    using FaultLookup = std::function<StreamFault()>;
    StreamSession(HttpConnection *connection, FaultLookup fault);
    void start(std::shared_ptr<const Clip> clip);
    // Ends the stream now, as a cut does (the connection closes cleanly).
    void cutNow();

private:
    void tick();

    HttpConnection *m_connection;
    FaultLookup m_fault;
    std::shared_ptr<const Clip> m_clip;
    std::unique_ptr<TsLooper> m_looper;
    QTimer *m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    double m_owed = 0;  // bytes due but not yet sent
    qint64 m_sent = 0;  // media bytes sent on this connection
};

} // namespace portal
