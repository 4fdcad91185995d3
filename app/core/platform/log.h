#pragma once
// One diagnostic line per event on standard output. Every address that may
// carry a password goes through maskSecrets() before it reaches a line.
#include <QString>
#include <functional>

namespace orvo {

// Writes `line` and a newline to standard output and flushes.
void log(const QString &line);

// Replaces the password in stream addresses (".../live/USER/PASS/ID.ts") and
// in "password=" query values by a fixed mask. Any text may be passed: it is
// also applied to libmpv messages that quote an address.
QString maskSecrets(const QString &text);
inline constexpr const char *kSecretMask = "****";

// Tests capture lines here; while a sink is set nothing goes to stdout.
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink);

} // namespace orvo
