#pragma once
// The portal's channels as an M3U playlist (get.php) and its guide as XMLTV
// (xmltv.php), consistent with get_live_streams and get_short_epg; and a
// static playlist with the quirks real ones have, with its own gzip guide,
// for the demo and the tests.
#include "catalogue.h"

#include <QByteArray>
#include <QString>

namespace portal {

struct PlaylistAccount
{
    QString baseUrl; // http://127.0.0.1:PORT
    QString user;
    QString password;
};

// xmltv.php lists the programmes of this many channels at most.
inline constexpr int kMaxGuideChannels = 200;

// The channel's id in the playlist ("tvg-id") and in the XMLTV guide: its
// "epg_channel_id" when the catalogue gives one, else "canal<ID>.orvo".
QString epgChannelIdOf(const Json &stream);

// get.php: every channel with tvg-id, tvg-name, tvg-logo and group-title,
// addressed /live/USER/PASS/ID.<extension>; the header names xmltv.php.
QByteArray m3uPlaylist(const Catalogue &catalogue, const PlaylistAccount &account, const QString &extension);
// xmltv.php: the channels and their programmes from two days before
// `nowSecs` to one day after, as get_short_epg tells them (Madrid's time).
QByteArray xmltvGuide(const Catalogue &catalogue, qint64 nowSecs);

// /playlists/quirks.m3u: a byte-order mark, CRLF, comments, blank lines,
// quoted and bare attributes, commas in names, #EXTGRP, a relative address,
// headers by #EXTVLCOPT, #KODIPROP and "|", a Latin-1 byte, a channel
// without a group, a repeated name and a catch-up rule; its guide is
// "guide.xml.gz" beside it.
QByteArray quirksPlaylist(const PlaylistAccount &account);
// /playlists/guide.xml.gz: the quirks playlist's guide, gzip-compressed
// (served as a file, without Content-Encoding).
QByteArray quirksGuide(qint64 nowSecs);

QByteArray gzipped(const QByteArray &data);

} // namespace portal
