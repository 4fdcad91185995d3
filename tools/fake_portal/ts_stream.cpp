/*
 * Rewrites MPEG-TS packets so that a short clip plays as an endless, continuous stream, and paces
 * that stream to a client in real time. measureLoopTicks() finds how far timestamps must move per
 * pass. TsLooper copies the clip packet by packet, renumbers continuity counters, and from the
 * second pass on adds loop × loopTicks to PCR, PTS and DTS. seek() rebuilds the counter state for
 * any position. StreamSession feeds a looper from a 100 ms timer with a byte budget that grows at
 * the clip's byte rate, and it applies the fault returned by its lookup on every tick.
 */
#include "ts_stream.h"

#include "http.h"

#include <QHash>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace portal {
namespace {
// The timestamp fields hold 33 bits, so every shifted value is masked with this and wraps.
constexpr qint64 kTsMask = (qint64(1) << 33) - 1;
constexpr int kTickMs = 100;
// A new client gets one second of media at once and real time after that. The budget is capped at
// three seconds' worth plus one packet, so a pause brings no large burst.
constexpr double kInitialBurstSeconds = 1.0;
constexpr double kMaxOwedSeconds = 3.0;

int pidOf(const uchar *p) { return ((p[1] & 0x1f) << 8) | p[2]; }

// Keeps the top four bits of the first byte and sets the three marker bits. readTimestamp()
// reverses this layout.
void writeTimestamp(uchar *b, qint64 ts)
{
    b[0] = uchar((b[0] & 0xF0) | ((ts >> 29) & 0x0E) | 0x01);
    b[1] = uchar(ts >> 22);
    b[2] = uchar(((ts >> 14) & 0xFE) | 0x01);
    b[3] = uchar(ts >> 7);
    b[4] = uchar(((ts << 1) & 0xFE) | 0x01);
}
} // namespace

// The packet must start a payload unit and carry a payload. The adaptation field is skipped by its
// length byte, and 14 bytes are needed past the offset for start code, stream id, length, flags,
// header length and a PTS.
int pesOffset(const uchar *p)
{
    if (p[0] != 0x47 || !(p[1] & 0x40) || !(p[3] & 0x10))
        return -1;
    int off = 4;
    if (p[3] & 0x20)
        off += 1 + p[4];
    if (off + 14 > kTsPacketSize || p[off] != 0 || p[off + 1] != 0 || p[off + 2] != 1)
        return -1;
    const uchar sid = p[off + 3];
    // Streams with the optional PES header: audio, video and private stream 1.
    if (!((sid >= 0xC0 && sid <= 0xEF) || sid == 0xBD))
        return -1;
    return off;
}

qint64 readTimestamp(const uchar *b)
{
    return (qint64((b[0] >> 1) & 0x07) << 30) | (qint64(b[1]) << 22) | (qint64(b[2] >> 1) << 15)
        | (qint64(b[3]) << 7) | qint64(b[4] >> 1);
}

// Takes the lowest and highest PTS of each pid and adds one average gap. For example, 100 PTS
// values from 0 to 356 400 give 356 400 + 356 400 / 99 = 360 000 ticks. The longest span wins. A
// packet without sync byte, or no pid with two PTS, gives 0.
qint64 measureLoopTicks(const QByteArray &clip)
{
    struct Span { qint64 min = -1, max = -1, count = 0; };
    QHash<int, Span> spans;
    const auto *data = reinterpret_cast<const uchar *>(clip.constData());
    const qsizetype packets = clip.size() / kTsPacketSize;
    for (qsizetype i = 0; i < packets; ++i) {
        const uchar *p = data + i * kTsPacketSize;
        if (p[0] != 0x47)
            return 0;
        const int off = pesOffset(p);
        // Only PES headers whose flags carry a PTS are counted.
        if (off < 0 || !(p[off + 7] & 0x80))
            continue;
        const qint64 pts = readTimestamp(p + off + 9);
        Span &s = spans[pidOf(p)];
        s.min = s.count ? std::min(s.min, pts) : pts;
        s.max = s.count ? std::max(s.max, pts) : pts;
        ++s.count;
    }
    qint64 ticks = 0;
    for (const Span &s : std::as_const(spans)) {
        if (s.count < 2)
            continue;
        const qint64 span = s.max - s.min;
        ticks = std::max(ticks, span + span / (s.count - 1));
    }
    return ticks;
}

void TsLooper::read(qint64 packets, QByteArray &out)
{
    const qint64 total = m_clip->data.size() / kTsPacketSize;
    // A clip shorter than one packet appends nothing.
    if (total <= 0)
        return;
    const qsizetype start = out.size();
    out.resize(start + packets * kTsPacketSize);
    auto *dst = reinterpret_cast<uchar *>(out.data()) + start;
    for (qint64 i = 0; i < packets; ++i, dst += kTsPacketSize) {
        std::memcpy(dst, m_clip->data.constData() + m_packet * kTsPacketSize, kTsPacketSize);
        rewrite(dst);
        // Wrapping raises the pass count, so the next packet's timestamps are shifted one more
        // loop.
        if (++m_packet == total) {
            m_packet = 0;
            ++m_loop;
        }
    }
}

// For example, a pid whose first counter is 5, with 40 payload packets per pass and 3 before the
// position, gets 5 + 2 × 40 + 3 = 88 at pass 2, which is 8 after masking.
void TsLooper::seek(qint64 loop, qint64 packet)
{
    const qint64 total = m_clip->data.size() / kTsPacketSize;
    m_loop = std::max<qint64>(0, loop);
    m_packet = total > 0 ? std::clamp<qint64>(packet, 0, total - 1) : 0;
    m_ccKnown.fill(false);
    // A pid's counter starts at the value of its first packet in the clip and
    // moves on by one per payload packet ever sent on it.
    std::vector<qint64> firstIndex(8192, -1);
    std::vector<uchar> firstCc(8192, 0);
    std::vector<qint64> perPass(8192, 0);
    std::vector<qint64> before(8192, 0);
    const auto *data = reinterpret_cast<const uchar *>(m_clip->data.constData());
    for (qint64 i = 0; i < total; ++i) {
        const uchar *p = data + i * kTsPacketSize;
        const int pid = pidOf(p);
        // These are the same packets that rewrite() leaves alone.
        if (p[0] != 0x47 || pid == 0x1FFF)
            continue;
        if (firstIndex[pid] < 0) {
            firstIndex[pid] = i;
            firstCc[pid] = p[3] & 0x0F;
        }
        if (p[3] & 0x10) {
            ++perPass[pid];
            if (i < m_packet)
                ++before[pid];
        }
    }
    for (int pid = 0; pid < 8192; ++pid) {
        // In pass 0 a pid not met before the position stays unknown, so rewrite() takes its
        // counter from its first packet, as a reading from the start would.
        if (firstIndex[pid] < 0 || (m_loop == 0 && firstIndex[pid] >= m_packet))
            continue;
        m_ccKnown[pid] = true;
        m_nextCc[pid] = uchar((firstCc[pid] + m_loop * perPass[pid] + before[pid]) & 0x0F);
    }
}

void TsLooper::rewrite(uchar *p)
{
    const int pid = pidOf(p);
    if (p[0] != 0x47 || pid == 0x1FFF)
        return;
    // Continuity counters run on across passes, or demuxers report lost packets.
    const bool payload = p[3] & 0x10;
    uchar cc = p[3] & 0x0F;
    // An unknown pid keeps its own counter. Payload packets take the next counter. Packets without
    // payload repeat the last counter, which is next − 1 modulo 16.
    if (!m_ccKnown[pid]) {
        m_ccKnown[pid] = true;
        m_nextCc[pid] = uchar((cc + (payload ? 1 : 0)) & 0x0F);
    } else if (payload) {
        cc = m_nextCc[pid];
        m_nextCc[pid] = uchar((cc + 1) & 0x0F);
    } else {
        cc = uchar((m_nextCc[pid] + 15) & 0x0F);
    }
    p[3] = uchar((p[3] & 0xF0) | cc);

    if (m_loop == 0)
        return;
    const qint64 offset = (m_loop * m_clip->loopTicks) & kTsMask;
    // The PCR needs an adaptation field of at least 7 bytes with its PCR flag. Its 33-bit base is
    // shifted and its extension bits are left as they are.
    if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
        qint64 base = (qint64(p[6]) << 25) | (qint64(p[7]) << 17) | (qint64(p[8]) << 9) | (qint64(p[9]) << 1) | (p[10] >> 7);
        base = (base + offset) & kTsMask;
        p[6] = uchar(base >> 25);
        p[7] = uchar(base >> 17);
        p[8] = uchar(base >> 9);
        p[9] = uchar(base >> 1);
        p[10] = uchar((p[10] & 0x7F) | ((base & 1) << 7));
    }
    const int off = pesOffset(p);
    if (off < 0)
        return;
    const int flags = p[off + 7] >> 6;
    if (flags & 0x2)
        writeTimestamp(p + off + 9, (readTimestamp(p + off + 9) + offset) & kTsMask);
    // The DTS is shifted only when the flags say PTS and DTS and its five bytes fit in the packet.
    if (flags == 0x3 && off + 19 <= kTsPacketSize)
        writeTimestamp(p + off + 14, (readTimestamp(p + off + 14) + offset) & kTsMask);
}

StreamSession::StreamSession(HttpConnection *connection, FaultLookup fault)
    : QObject(connection), m_connection(connection), m_fault(std::move(fault)), m_timer(new QTimer(this))
{
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &StreamSession::tick);
}

void StreamSession::start(std::shared_ptr<const Clip> clip)
{
    if (!m_connection->isOpen())
        return; // cut (or dropped) while its clip was being prepared
    m_clip = std::move(clip);
    m_looper = std::make_unique<TsLooper>(m_clip);
    m_connection->sendHead(200, {{"Content-Type", "video/mp2t"}});
    // This grants the initial burst.
    m_owed = m_clip->byteRate * kInitialBurstSeconds;
    m_clock.start();
    m_lastNs = 0;
    tick();
    m_timer->start();
}

void StreamSession::cutNow()
{
    m_timer->stop();
    if (m_connection->isOpen())
        m_connection->finish();
}

void StreamSession::tick()
{
    if (!m_connection->isOpen()) {
        m_timer->stop();
        return;
    }
    const qint64 now = m_clock.nsecsElapsed();
    const double rate = m_clip->byteRate;
    // For example, at 1 000 000 bytes per second, 100 ms since the last tick adds 100 000 bytes,
    // with a cap of 3 000 188.
    m_owed = std::min(m_owed + rate * double(now - m_lastNs) / 1e9, rate * kMaxOwedSeconds + kTsPacketSize);
    m_lastNs = now;

    const StreamFault fault = m_fault();
    switch (fault.kind) {
    case StreamFault::Refuse:
    case StreamFault::Http500:
    case StreamFault::Http404:
        // The stream failed while playing: the open connection goes too.
        m_timer->stop();
        m_connection->drop();
        return;
    default:
        break;
    }
    qint64 limit = std::numeric_limits<qint64>::max();
    if (fault.kind == StreamFault::Cut || fault.kind == StreamFault::Stall)
        limit = qint64(std::llround(fault.seconds * rate)) / kTsPacketSize * kTsPacketSize;
    if (m_sent >= limit) {
        if (fault.kind == StreamFault::Cut) {
            m_timer->stop();
            m_connection->finish();
        } else {
            // Without this reset, the time spent stalled would turn into a burst.
            m_owed = 0; // stalled: when the fault is cleared, resume in real time
        }
        return;
    }
    // A client that does not read must not make us buffer without bound.
    if (double(m_connection->socket()->bytesToWrite()) > rate * 2)
        return;
    qint64 packets = qint64(m_owed) / kTsPacketSize;
    packets = std::min(packets, (limit - m_sent) / kTsPacketSize);
    if (packets <= 0)
        return;
    QByteArray chunk;
    m_looper->read(packets, chunk);
    m_connection->write(chunk);
    m_sent += chunk.size();
    m_owed -= double(chunk.size());
    // The Cut ends the response in the same tick that reaches the limit, rather than on the next
    // one.
    if (m_sent >= limit && fault.kind == StreamFault::Cut) {
        m_timer->stop();
        m_connection->finish();
    }
}

} // namespace portal
