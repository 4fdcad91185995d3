#pragma once
// JSON from outside (portal answers, the preferences file) is parsed with a
// nesting limit and rendered without recursion. Copying, comparing and
// dumping a value recurse once per level of nesting, so nothing deeper than
// the limit is ever built from bytes we do not control.
#include "core/platform/log.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvo {

// Far beyond any real answer (a catalogue is three levels deep).
inline constexpr int kMaxJsonDepth = 64;

struct JsonParse {
    enum class Error { None, Syntax, TooDeep };
    Error error = Error::None;
    nlohmann::json value;
    QString message; // why parsing failed, short enough for a log line

    bool ok() const { return error == Error::None; }
};

// What to do with malformed UTF-8 inside a document: replace it by U+FFFD,
// as in text bodies, or refuse the document.
enum class BadUtf8 { Replace, Reject };

// Parses a whole document (only white space may follow it). A document that
// nests objects and lists deeper than `maxDepth` is refused as soon as the
// parser gets there.
JsonParse parseJson(std::string_view text, BadUtf8 badUtf8 = BadUtf8::Replace, int maxDepth = kMaxJsonDepth);

// The reasons every JSON reader gives, for a log line: JSON refused for its
// depth, and JSON that does not parse (`detail`: the parser's words).
QString jsonTooDeepMessage(int maxDepth);
QString jsonSyntaxMessage(const QString &detail);

// The text form of a value: a text as it is; integers in decimal, reals with
// their fraction ("1.0"), true, false and null as words; lists and objects as
// compact JSON. Rendered with an explicit stack. With `maxBytes` >= 0 the
// rendering stops once it holds about that many UTF-8 bytes and *truncated
// says so; the value itself may be any size.
QString jsonTextForm(const nlohmann::json &value, qsizetype maxBytes = -1, bool *truncated = nullptr);

// A value as it may go into a log line: rendered only as far as the log
// shows it, then masked and cut as clipForLog does. `wholeBytes` is the size
// of the document it came from, reported when the rendering was cut.
QString jsonForLog(const nlohmann::json &value, qint64 wholeBytes, const SecretMask &mask = maskSecrets);

// The value of `object`'s member `name`, or null when the value is not an
// object or the member is absent or null (the same thing to the portal's
// readers).
const nlohmann::json *jsonMember(const nlohmann::json &object, const char *name);

// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);
// `text` with every malformed UTF-8 sequence replaced by U+FFFD.
std::string mendUtf8(std::string_view text);

} // namespace orvo
