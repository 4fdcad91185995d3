#pragma once
// An M3U playlist turned into the catalogue's entities straight from its
// bytes, in one pass and without copying lines; apart from the transport so
// that it runs on a worker and can be driven on its own (tests, fuzzing,
// benchmarks).
#include "portal/catalogue/live_entities.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>

namespace orvo {

// What a programme guide may know a channel by.
struct GuideChannelKey {
    QString streamId;
    QString tvgId;   // "tvg-id"; empty when the playlist gives none
    QString tvgName; // "tvg-name"; empty when none
    QString name;    // the name shown
};

struct Playlist {
    // False when the bytes hold no playlist: no "#EXTM3U" or "#EXTINF" line
    // and no line that is an absolute address (an error page, a JSON answer).
    bool isPlaylist = false;
    // The guide addresses of the header ("url-tvg", "x-tvg-url"), absolute,
    // each once, in order.
    QStringList guideUrls;
    // The groups in the order they first appear, then "Sin categoría" for the
    // channels without one. A category's identifier is its name.
    LiveCategoryList categories;
    // The channels of each category, in playlist order (parallel to
    // `categories`).
    QList<LiveStreamList> channels;
    // "tvg-name" by stream identifier, where it differs from the name.
    QHash<QString, QString> tvgNames;
    qsizetype channelCount = 0;
    // Lines dropped for their length, and lines whose bad UTF-8 was replaced.
    qsizetype longLines = 0;
    qsizetype badUtf8Lines = 0;

    // The category's channels; empty for an unknown category.
    LiveStreamList channelsOf(const QString &categoryId) const;
    // Every channel once, category by category.
    QList<GuideChannelKey> guideKeys() const;
};

// Lines longer than this are dropped (with the entry they belong to).
inline constexpr qsizetype kMaxM3uLineBytes = 64 * 1024;

// The category of channels without a group.
QString ungroupedCategoryName();

// The rules:
// - a UTF-8 byte-order mark, CRLF (or CR) line ends, blank lines, leading
//   and trailing blanks and "#" comments are accepted; UTF-16 with its mark
//   is converted first; malformed UTF-8 becomes U+FFFD (one log line);
// - "#EXTM3U" attributes: the guide addresses, and "catchup",
//   "catchup-source" and "catchup-days" as defaults for every channel;
// - "#EXTINF:<duration> key="value" key=value ...,Name": values quoted with
//   " or ', or bare up to a blank or a comma; commas inside quotes belong to
//   the value; the name follows the first unquoted comma after the last
//   attribute (so a name may hold commas; attributes go on after a comma
//   only with a key of the playlist's vocabulary: "tvg-...", "group-...",
//   "catchup..."); an unterminated quote puts the name after the line's
//   last comma; keys in any letter case;
// - the name, else "tvg-name", else the address's last path segment;
// - the group: "group-title", else the entry's "#EXTGRP", else none;
// - headers: "#EXTVLCOPT:" or "#KODIPROP:" with "http-user-agent=" and
//   "http-referrer=" (or "http-referer="), "#KODIPROP:" with
//   "inputstream.adaptive.stream_headers=" or "manifest_headers="
//   ("Name=value&..." percent-encoded), and an address ending in
//   "|Name=value&..." (that part leaves the address); control characters are
//   taken out of header values;
// - the directives between two addresses belong to the second one; an
//   address without "#EXTINF" is a channel named after it;
// - a relative address or logo is resolved against `base` (the playlist's
//   own address, or its file as a file: URL; a file's channels get local
//   paths);
// - a channel's identifier is made from its address, the same on every
//   read: repeated addresses get "-2", "-3"... in playlist order;
// - lines longer than kMaxM3uLineBytes are dropped with their entry (one
//   log line).
Playlist readM3u(QByteArray bytes, const QUrl &base);

} // namespace orvo
