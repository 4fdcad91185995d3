#include "dvb_subtitles.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace portal {
namespace {

constexpr int kPageId = 1;
constexpr int kPmtPid = 0x1000;
constexpr int kSubtitlePid = 0x0200;
constexpr qint64 kFirstPts = 90000; // one second in
constexpr int kPacketSize = 188;

enum Segment : uchar {
    PageComposition = 0x10,
    RegionComposition = 0x11,
    ClutDefinition = 0x12,
    ObjectData = 0x13,
    DisplayDefinition = 0x14,
    EndOfDisplaySet = 0x80,
};

void put16(QByteArray &out, int value)
{
    out += char((value >> 8) & 0xFF);
    out += char(value & 0xFF);
}

void putSegment(QByteArray &out, Segment type, const QByteArray &data)
{
    out += char(0x0F); // sync byte
    out += char(type);
    put16(out, kPageId);
    put16(out, int(data.size()));
    out += data;
}

// One run of `length` pixels of `colour` in an 8-bit/pixel code string.
void putRun(QByteArray &out, uchar colour, int length)
{
    while (length > 0) {
        const int n = std::min(length, 127);
        if (colour == 0) {
            out += char(0x00);
            out += char(n); // switch_1 = 0: n pixels of colour 0
            length -= n;
        } else if (length >= 3) {
            out += char(0x00);
            out += char(0x80 | n); // switch_1 = 1: n pixels of the colour that follows
            out += char(colour);
            length -= n;
        } else {
            out += char(colour);
            --length;
        }
    }
}

// The pixel-data sub-blocks of every other line of `picture`, from `first`.
QByteArray fieldData(const QImage &picture, int first)
{
    QByteArray out;
    for (int y = first; y < picture.height(); y += 2) {
        out += char(0x12); // 8-bit/pixel code string
        const uchar *line = picture.constScanLine(y);
        int x = 0;
        while (x < picture.width()) {
            int end = x + 1;
            while (end < picture.width() && line[end] == line[x])
                ++end;
            putRun(out, line[x], end - x);
            x = end;
        }
        out += char(0x00);
        out += char(0x00); // end of string
        out += char(0xF0); // end of object line
    }
    return out;
}

void putTimestamp(QByteArray &out, qint64 pts)
{
    out += char(0x21 | ((pts >> 29) & 0x0E));
    out += char((pts >> 22) & 0xFF);
    out += char(((pts >> 14) & 0xFE) | 0x01);
    out += char((pts >> 7) & 0xFF);
    out += char(((pts << 1) & 0xFE) | 0x01);
}

QByteArray pesPacket(const QByteArray &displaySet, qint64 pts)
{
    QByteArray data;
    data += char(0x20); // data identifier: DVB subtitles
    data += char(0x00); // subtitle stream id
    data += displaySet;
    data += char(0xFF); // end of PES data field
    QByteArray pes("\x00\x00\x01\xBD", 4);
    put16(pes, int(data.size()) + 8);
    pes += char(0x84); // data aligned
    pes += char(0x80); // PTS only
    pes += char(5);
    putTimestamp(pes, pts);
    pes += data;
    return pes;
}

QByteArray section(uchar tableId, int idExtension, const QByteArray &body)
{
    QByteArray s;
    s += char(tableId);
    put16(s, 0xB000 | (int(body.size()) + 9)); // syntax indicator, length incl. header rest and CRC
    put16(s, idExtension);
    s += char(0xC1); // version 0, current
    s += char(0x00);
    s += char(0x00);
    s += body;
    const quint32 crc = mpegCrc32(s);
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((crc >> shift) & 0xFF);
    return s;
}

// Splits `payload` into transport packets of `pid`; the last one is filled
// up with an adaptation field, as PES and sections both allow.
void packetise(QByteArray &out, int pid, QByteArray payload, int &counter, bool isSection)
{
    if (isSection)
        payload.prepend(char(0x00)); // pointer field
    bool first = true;
    while (!payload.isEmpty()) {
        QByteArray packet;
        packet += char(0x47);
        put16(packet, (first ? 0x4000 : 0) | pid);
        const int room = kPacketSize - 4;
        if (payload.size() >= room) {
            packet += char(0x10 | (counter & 0x0F));
            packet += payload.left(room);
            payload.remove(0, room);
        } else if (isSection) {
            packet += char(0x10 | (counter & 0x0F));
            packet += payload;
            packet += QByteArray(room - payload.size(), char(0xFF));
            payload.clear();
        } else {
            const int stuffing = room - int(payload.size()); // adaptation field incl. its length byte
            packet += char(0x30 | (counter & 0x0F));
            packet += char(stuffing - 1);
            if (stuffing > 1) {
                packet += char(0x00); // no flags
                packet += QByteArray(stuffing - 2, char(0xFF));
            }
            packet += payload;
            payload.clear();
        }
        counter = (counter + 1) & 0x0F;
        first = false;
        out += packet;
    }
}

} // namespace

quint32 mpegCrc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= quint32(uchar(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : (crc << 1);
    }
    return crc;
}

QImage renderCue(const QString &text, const QString &fontPath, int width)
{
    static QString family;
    if (family.isEmpty() && QFileInfo::exists(fontPath)) {
        const int id = QFontDatabase::addApplicationFont(fontPath);
        if (id >= 0)
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    }
    QFont font(family.isEmpty() ? QStringLiteral("Sans") : family);
    font.setPixelSize(22);
    const QFontMetrics metrics(font);
    constexpr int pad = 8;
    const int w = std::min(width - 16, metrics.horizontalAdvance(text) + 2 * pad);
    const int h = metrics.height() + 2 * pad;
    QImage grey(w, h, QImage::Format_Grayscale8);
    grey.fill(0);
    {
        QPainter p(&grey);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, text);
    }
    QImage picture(w, h, QImage::Format_Indexed8);
    picture.setColorTable({qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 160), qRgb(255, 255, 255), qRgb(160, 160, 160)});
    for (int y = 0; y < h; ++y) {
        const uchar *in = grey.constScanLine(y);
        uchar *out = picture.scanLine(y);
        for (int x = 0; x < w; ++x)
            out[x] = in[x] > 170 ? 2 : (in[x] > 70 ? 3 : 1);
    }
    return picture;
}

QByteArray displaySet(const QImage &picture, int seconds, int width, int height)
{
    static int version = 0;
    version = (version + 1) & 0x0F;
    const int x = std::max(0, (width - picture.width() - 1) / 2);
    const int y = std::max(0, height - picture.height() - 24);
    QByteArray set;

    QByteArray display;
    display += char((version << 4) | 0x07); // no window: the whole display
    put16(display, width - 1);
    put16(display, height - 1);
    putSegment(set, DisplayDefinition, display);

    QByteArray page;
    page += char(std::clamp(seconds, 1, 255));
    page += char((version << 4) | (2 << 2) | 0x03); // mode change: everything is sent anew
    page += char(0);                                 // region 0
    page += char(0xFF);
    put16(page, x);
    put16(page, y);
    putSegment(set, PageComposition, page);

    // The region is one pixel wider than the picture, so no line of the
    // object fills it: ffmpeg's decoder (libmpv's) takes only the first byte
    // of the two-byte end of an 8-bit code string that ends a full line, and
    // then misreads the second. The region is filled with the transparent
    // colour, which the spare column keeps.
    QByteArray region;
    region += char(0);                        // region 0
    region += char((version << 4) | 0x08 | 0x07); // filled with the background colour
    put16(region, picture.width() + 1);
    put16(region, picture.height());
    region += char((3 << 5) | (3 << 2) | 0x03); // 8-bit compatible, 8-bit deep
    region += char(0);                        // colour table 0
    region += char(0);                        // background colour
    region += char(0x03);
    put16(region, 0);                         // object 0
    put16(region, 0x0000);                    // a bitmap, from us, at x 0
    put16(region, 0xF000);                    // at y 0
    putSegment(set, RegionComposition, region);

    QByteArray clut;
    clut += char(0);                          // colour table 0
    clut += char((version << 4) | 0x0F);
    const uchar entries[4][4] = {
        {16, 128, 128, 255}, // transparent
        {16, 128, 128, 96},  // the box: black, partly see-through
        {235, 128, 128, 0},  // text: white
        {140, 128, 128, 0},  // edges: grey
    };
    for (int i = 0; i < 4; ++i) {
        clut += char(i);
        clut += char(0x20 | 0x1E | 0x01); // an 8-bit entry, full range
        for (uchar v : entries[i])
            clut += char(v);
    }
    putSegment(set, ClutDefinition, clut);

    const QByteArray top = fieldData(picture, 0);
    const QByteArray bottom = fieldData(picture, 1);
    QByteArray object;
    put16(object, 0);                          // object 0
    object += char((version << 4) | 0x01);     // coded as pixels
    put16(object, int(top.size()));
    put16(object, int(bottom.size()));
    object += top;
    object += bottom;
    if (object.size() % 2)
        object += char(0x00);                  // word aligned
    putSegment(set, ObjectData, object);

    putSegment(set, EndOfDisplaySet, {});
    return set;
}

QByteArray subtitleTransportStream(const QList<SubtitleCue> &cues, const QString &language, const QString &fontPath,
                                   int width, int height)
{
    QByteArray pat;
    put16(pat, 1);                 // program 1
    put16(pat, 0xE000 | kPmtPid);
    QByteArray pmt;
    put16(pmt, 0xE000 | 0x1FFF);   // no clock reference
    put16(pmt, 0xF000);            // no programme descriptors
    pmt += char(0x06);             // private data: DVB subtitles
    put16(pmt, 0xE000 | kSubtitlePid);
    QByteArray descriptor;
    descriptor += char(0x59);      // subtitling descriptor
    descriptor += char(8);
    descriptor += language.toLatin1().leftJustified(3, ' ', true);
    descriptor += char(0x10);      // normal subtitles, no aspect ratio given
    put16(descriptor, kPageId);    // composition page
    put16(descriptor, kPageId);    // ancillary page
    put16(pmt, 0xF000 | int(descriptor.size()));
    pmt += descriptor;

    QByteArray out;
    int patCounter = 0;
    int pmtCounter = 0;
    int subtitleCounter = 0;
    for (const SubtitleCue &cue : cues) {
        packetise(out, 0x0000, section(0x00, 1, pat), patCounter, true);
        packetise(out, kPmtPid, section(0x02, 1, pmt), pmtCounter, true);
        const QImage picture = renderCue(cue.text, fontPath, width);
        const qint64 pts = kFirstPts + qint64(cue.start * 90000.0);
        packetise(out, kSubtitlePid, pesPacket(displaySet(picture, cue.seconds, width, height), pts), subtitleCounter,
                  false);
    }
    return out;
}

} // namespace portal
