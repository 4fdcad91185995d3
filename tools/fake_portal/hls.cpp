#include "hls.h"

#include "ts_stream.h"

#include <cmath>

namespace portal {
namespace {
// The muxer writes PAT and PMT a few packets before each key frame (the
// tail of the previous frame may come in between): a segment starts there,
// so a client that joins at any segment finds the tables first.
constexpr int kMaxTablePacketsBefore = 8;

bool isPatStart(const uchar *p)
{
    return p[0] == 0x47 && (p[1] & 0x40) && (((p[1] & 0x1f) << 8) | p[2]) == 0;
}

bool isVideoKeyFrameStart(const uchar *p)
{
    const int off = pesOffset(p);
    if (off < 0 || !(p[off + 7] & 0x80))
        return false;
    const uchar sid = p[off + 3];
    const bool randomAccess = (p[3] & 0x20) && p[4] > 0 && (p[5] & 0x40);
    return sid >= 0xE0 && sid <= 0xEF && randomAccess;
}
} // namespace

HlsSegments::HlsSegments(std::shared_ptr<const Clip> clip, double targetSeconds) : m_clip(std::move(clip))
{
    const qint64 total = m_clip->data.size() / kTsPacketSize;
    m_passSeconds = m_clip->seconds();
    if (total <= 0 || m_passSeconds <= 0)
        return;
    const auto *data = reinterpret_cast<const uchar *>(m_clip->data.constData());
    const qint64 target = qint64(targetSeconds * 90000);

    // Boundaries: packet index and PTS of the key frames that open a segment.
    QList<QPair<qint64, qint64>> starts;
    qint64 firstPts = -1;
    for (qint64 i = 0; i < total; ++i) {
        const uchar *p = data + i * kTsPacketSize;
        if (!isVideoKeyFrameStart(p))
            continue;
        const qint64 pts = readTimestamp(p + pesOffset(p) + 9);
        if (firstPts < 0) {
            firstPts = pts;
            starts.append({0, pts}); // the first segment takes everything before it too
            continue;
        }
        if (pts - starts.last().second < target - 900) // a frame's worth of slack
            continue;
        qint64 at = i;
        for (qint64 back = 1; back <= kMaxTablePacketsBefore && i - back > starts.last().first; ++back) {
            if (isPatStart(data + (i - back) * kTsPacketSize)) {
                at = i - back;
                break;
            }
        }
        starts.append({at, pts});
    }
    if (starts.size() >= 2) {
        for (qsizetype k = 0; k < starts.size(); ++k) {
            const bool last = k + 1 == starts.size();
            const qint64 end = last ? total : starts[k + 1].first;
            const qint64 endPts = last ? firstPts + m_clip->loopTicks : starts[k + 1].second;
            m_segments.append({starts[k].first, end - starts[k].first, double(endPts - starts[k].second) / 90000.0});
        }
        return;
    }
    // No usable key frames: even slices by size (the mux rate is constant).
    const int count = std::max(1, int(std::lround(m_passSeconds / targetSeconds)));
    for (int k = 0; k < count; ++k) {
        const qint64 first = total * k / count;
        const qint64 end = total * (k + 1) / count;
        m_segments.append({first, end - first, m_passSeconds / count});
    }
}

int HlsSegments::targetDuration() const
{
    // Each duration rounded to the nearest second may not exceed it.
    long longest = 1;
    for (const Segment &s : m_segments)
        longest = std::max(longest, std::lround(s.seconds));
    return int(longest);
}

qint64 HlsSegments::completeAt(double secondsLive) const
{
    if (m_segments.isEmpty() || m_passSeconds <= 0 || secondsLive <= 0)
        return 0;
    const qint64 passes = qint64(std::floor(secondsLive / m_passSeconds));
    double within = secondsLive - double(passes) * m_passSeconds;
    qint64 n = passes * m_segments.size();
    for (const Segment &s : m_segments) {
        if (within < s.seconds)
            break;
        within -= s.seconds;
        ++n;
    }
    return n;
}

QByteArray HlsSegments::livePlaylist(double secondsLive, int window, const QString &prefix) const
{
    const qint64 end = completeAt(secondsLive);
    const qint64 first = std::max<qint64>(0, end - window);
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + QByteArray::number(targetDuration())
        + "\n#EXT-X-MEDIA-SEQUENCE:" + QByteArray::number(first) + '\n';
    const QByteArray base = prefix.toUtf8();
    for (qint64 n = first; n < end; ++n) {
        const Segment &s = m_segments[n % m_segments.size()];
        out += "#EXTINF:" + QByteArray::number(s.seconds, 'f', 3) + ",\n" + base + QByteArray::number(n) + ".ts\n";
    }
    return out;
}

QByteArray HlsSegments::segment(qint64 n) const
{
    if (n < 0 || m_segments.isEmpty())
        return {};
    const Segment &s = m_segments[n % m_segments.size()];
    TsLooper looper(m_clip);
    looper.seek(n / m_segments.size(), s.firstPacket);
    QByteArray out;
    looper.read(s.packets, out);
    return out;
}

} // namespace portal
