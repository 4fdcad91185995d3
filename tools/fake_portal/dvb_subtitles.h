#pragma once
// DVB subtitles (ETSI EN 300 743) for the portal's multi-track channel.
// ffmpeg carries DVB subtitles but cannot make them from text, so each cue
// is drawn here into a small bitmap and coded as one display set: a display
// definition, a page composition (mode change, so every set stands alone),
// a region, its colour table, the object's pixels as 8-bit/pixel code
// strings (even lines as the top field, odd lines as the bottom field), and
// the end of the set. The sets go out as private-stream PES in an MPEG-TS
// of their own, with the subtitling descriptor (language, composition page
// 1) in its PMT, for ffmpeg to multiplex beside the picture and the sound.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace portal {

struct SubtitleCue
{
    double start = 0;   // seconds from the start of the stream
    int seconds = 2;    // how long it stays (whole seconds: the page time-out)
    QString text;
};

// The cue's text drawn for a display of `width` x `height`: white on a
// translucent box, in four colours (0 transparent, 1 box, 2 text, 3 edge).
QImage renderCue(const QString &text, const QString &fontPath, int width);

// One display set for `picture` (Format_Indexed8, colours 0-3) placed
// centred near the bottom of a `width` x `height` display.
QByteArray displaySet(const QImage &picture, int seconds, int width, int height);

// The whole subtitle stream as MPEG-TS (PAT, PMT, one PES per cue), with
// presentation times counted from one second in.
QByteArray subtitleTransportStream(const QList<SubtitleCue> &cues, const QString &language, const QString &fontPath,
                                   int width, int height);

// MPEG-2's CRC-32 of the PSI sections.
quint32 mpegCrc32(const QByteArray &bytes);

} // namespace portal
