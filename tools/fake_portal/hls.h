#pragma once
// Live HLS over the same clips as the continuous streams: one pass over a
// clip is cut into short segments at video key frames, and a live playlist
// slides over the endless series of passes. Segment N is always the same
// bytes, and consecutive segments join up exactly (timestamps and continuity
// counters run on), so any client may fetch any segment at any time.
#include "media_library.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace portal {

class HlsSegments
{
public:
    struct Segment
    {
        qint64 firstPacket = 0;
        qint64 packets = 0;
        double seconds = 0;
    };

    // Cuts one pass of `clip` into segments of about `targetSeconds`, each
    // starting with the tables before a video key frame (a clip without
    // recognisable key frames is cut evenly by size).
    HlsSegments(std::shared_ptr<const Clip> clip, double targetSeconds);

    const QList<Segment> &segments() const { return m_segments; }
    int targetDuration() const; // whole seconds, the longest segment rounded

    // The live playlist at `secondsLive` into the endless broadcast: the last
    // `window` segments that are complete by then. Segment addresses are
    // `prefix` + N + ".ts".
    QByteArray livePlaylist(double secondsLive, int window, const QString &prefix) const;
    // Number of segments complete `secondsLive` into the broadcast.
    qint64 completeAt(double secondsLive) const;
    // The bytes of segment `n` (0-based over the endless series); empty for n < 0.
    QByteArray segment(qint64 n) const;

private:
    std::shared_ptr<const Clip> m_clip;
    QList<Segment> m_segments;
    double m_passSeconds = 0;
};

} // namespace portal
