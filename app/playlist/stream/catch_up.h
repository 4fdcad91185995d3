#pragma once
// The address that plays a past programme of a playlist's channel, from the
// catch-up rule its playlist gives ("catchup" and "catchup-source"):
//   default    the source, with its placeholders filled, is the address
//              (resolved against the channel's address when relative);
//   append     the source, filled, is appended to the channel's address;
//   shift      "utc={utc}&lutc={lutc}" is appended to the channel's address;
//   flussonic  (also "flussonic-hls", "flussonic-ts", "fs") the archive form
//              of the channel's address: ".../NAME.m3u8" becomes
//              ".../NAME-{utc}-{duration}.m3u8", ".../mpegts" or ".../NAME.ts"
//              becomes ".../timeshift_abs-{utc}.ts";
//   xc         the portal's timeshift address, for a channel whose address
//              has the portal's form (".../live/USER/PASS/ID.ext" or
//              ".../USER/PASS/ID.ext").
// Placeholders (times in Unix seconds; the programme's start and end, and
// the moment of the request):
//   {utc} {start} ${start}             start
//   {utcend} {end} ${end}              end
//   {lutc} {now} {timestamp} ${now} ${timestamp}   now
//   {duration} ${duration}             end - start; {duration:N} divided by N
//   {offset} ${offset}                 now - start; {offset:N} divided by N
//   {Y} {m} {d} {H} {M} {S}            the start's date and time in UTC
//   {utc:FORMAT} {utcend:FORMAT} {lutc:FORMAT} ${start:FORMAT} ${end:FORMAT}
//   ${now:FORMAT} ${timestamp:FORMAT}  the time in UTC with FORMAT's letters
//                                      Y m d H M S replaced, the rest as is
// Unknown placeholders stay as they are.
#include "portal/catalogue/live_entities.h"

#include <QString>
#include <QTimeZone>

namespace orvo {

// Whether a channel with this rule can be caught up on: a mode above, with
// the source that "default" and "append" need.
bool canCatchUp(const QString &mode, const QString &source);

// `source` with its placeholders filled for the programme from `startMs` to
// `endMs` (UTC milliseconds) asked for at `nowMs`.
QString fillCatchUpPlaceholders(const QString &source, qint64 startMs, qint64 endMs, qint64 nowMs);

// The address to open for the programme of `stream` from `startMs` to
// `endMs`, asked for at `nowMs`; empty when the channel has no usable rule,
// the programme has not begun, or it began longer ago than the channel's
// archive days (when the playlist gives them; a programme still on can be
// watched from its start). `portalZone`: the zone the
// portal's timeshift address counts in ("xc"); local time when unknown.
QString catchUpAddress(const LiveStream &stream, qint64 startMs, qint64 endMs, qint64 nowMs,
                       const QTimeZone &portalZone = QTimeZone::systemTimeZone());

// The portal's timeshift address from its parts:
// SERVER/timeshift/USER/PASS/MINUTES/YYYY-MM-DD:HH-MM/ID.ts, the start's
// minute in `zone`, the minutes from it to the end rounded up; user,
// password and identifier inserted as given (a playlist's address already
// has them encoded as the portal wants).
QString portalTimeshiftAddress(const QString &server, const QString &user, const QString &password,
                               const QString &streamId, qint64 startMs, qint64 endMs, const QTimeZone &zone);

} // namespace orvo
