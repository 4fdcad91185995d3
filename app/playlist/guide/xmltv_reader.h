#pragma once
// An XMLTV guide read as a stream (expat), plain or gzip (zlib), never as a
// whole document: only the programmes of the channels asked for, within a
// time window, are kept. Apart from the transport so that it runs on a worker
// and can be driven on its own (tests, fuzzing, benchmarks).
//
// Channels are matched by "tvg-id" (exactly, else in any letter case), else
// by name: a <channel>'s display names, or a programme's channel attribute,
// against the playlist's name and "tvg-name", compared without case, blanks
// or punctuation.
//
// Bounds: a guide stops being read (the programmes read so far are kept, the
// error says why) when it passes kMaxXmltvBytes uncompressed, nests deeper
// than kMaxXmltvDepth, amplifies entities beyond expat's limits (external
// entities are never loaded), is not well-formed, or would keep more than
// kMaxXmltvProgrammes. Malformed UTF-8 in a UTF-8 guide is replaced by U+FFFD
// (one log line); "windows-1252" is read besides what expat knows.
#include "playlist/catalogue/m3u_reader.h"
#include "portal/guide/guide_listing.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace orvo {

inline constexpr qint64 kMaxXmltvBytes = 1024LL * 1024 * 1024;
inline constexpr int kMaxXmltvDepth = 32;
inline constexpr qsizetype kMaxXmltvProgrammes = 300000;
// Descriptions stop being kept past this many characters in all.
inline constexpr qsizetype kMaxXmltvDescriptionChars = 24 * 1024 * 1024;

// The bounds above, as a reader is given them (tests use smaller ones).
struct XmltvLimits {
    qint64 maxBytes = kMaxXmltvBytes;
    qsizetype maxProgrammes = kMaxXmltvProgrammes;
};

enum class XmltvError {
    None,
    NotXmltv,    // no <tv> document (or nothing at all)
    Truncated,   // the document (or its gzip stream) ends early
    Malformed,   // not well-formed XML
    Encoding,    // an encoding expat cannot read
    Entities,    // entity expansion beyond the limits
    TooDeep,     // nested deeper than kMaxXmltvDepth
    TooLarge,    // past kMaxXmltvBytes or kMaxXmltvProgrammes
    Compression, // a gzip stream that does not inflate
    Unreadable,  // the file cannot be read
};

struct XmltvRead {
    XmltvError error = XmltvError::None;
    QString message; // why reading stopped, short enough for a log line
    // The programmes of each channel asked for, by stream identifier, sorted
    // by start; channels without any are absent.
    QHash<QString, GuideListings> listings;
    qsizetype programmesRead = 0;
    qsizetype programmesKept = 0;
    bool ok() const { return error == XmltvError::None; }
};

class XmltvReader
{
public:
    // Programmes that end after `fromMs` and start before `toMs` (UTC
    // milliseconds) are kept.
    XmltvReader(const QList<GuideChannelKey> &channels, qint64 fromMs, qint64 toMs, XmltvLimits limits = {});
    ~XmltvReader();
    XmltvReader(const XmltvReader &) = delete;
    XmltvReader &operator=(const XmltvReader &) = delete;

    // The next bytes of the file (gzip or not, as the first bytes say);
    // false once reading has stopped.
    bool feed(const char *data, qsizetype size);
    // The end of the file.
    XmltvRead finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

XmltvRead readXmltv(QByteArrayView bytes, const QList<GuideChannelKey> &channels, qint64 fromMs, qint64 toMs,
                    XmltvLimits limits = {});
// Read in pieces, never whole.
XmltvRead readXmltvFile(const QString &path, const QList<GuideChannelKey> &channels, qint64 fromMs, qint64 toMs,
                        XmltvLimits limits = {});

// The key a name is matched by: case folded, letters and digits only.
QString guideNameKey(const QString &name);

} // namespace orvo
