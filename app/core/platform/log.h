#pragma once
// One diagnostic line per event on standard output. Every address that may
// carry a password goes through maskSecrets() before it reaches a line.
#include <QString>
#include <QStringView>
#include <functional>

namespace orvo {

// Writes `line` and a newline to standard output and flushes.
void log(const QString &line);

// Replaces the password in stream addresses (".../live/USER/PASS/ID.ts",
// the same under "movie", "series", "timeshift" and "playlist", and the
// playlists' short form ".../USER/PASS/ID.ts"), in "password=" query values
// (and "passwd", "pass", "pwd", "token") and in an address's user
// information ("scheme://USER:PASS@host") by a fixed mask. Any text may be
// passed: it is also applied to libmpv messages that quote an address.
QString maskSecrets(const QString &text);
inline constexpr const char *kSecretMask = "****";

// Text from outside (portal answers, stream and receiver messages, channel
// names) as it may go into a log line: secrets masked by `mask`, then cut to
// kMaxLoggedTextLength characters followed by "… (N bytes)" when longer.
// `wholeBytes` is the size of the whole text when `text` is only its start
// (a rendered prefix of a large answer); otherwise N is counted from `text`.
// The mask only ever sees a window a little wider than the cut, so a huge
// text costs no more than a short one.
using SecretMask = std::function<QString(const QString &)>;
QString clipForLog(QStringView text, qint64 wholeBytes = -1, const SecretMask &mask = maskSecrets);
inline constexpr qsizetype kMaxLoggedTextLength = 2048;
// Characters beyond the cut that the mask still sees, so that a secret
// running across the cut is recognised whole and never shown in part.
inline constexpr qsizetype kMaskWindowMargin = 16384;
// How many bytes `text` takes as UTF-8, without converting it.
qint64 utf8Length(QStringView text);

// Tests capture lines here; while a sink is set nothing goes to stdout.
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink);

} // namespace orvo
