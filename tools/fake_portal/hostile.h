#pragma once
// Answers an attacker's portal would send: a value nested absurdly deep
// inside a good answer, bodies of any size in several forms, and gzip bodies
// that inflate far beyond their size on the wire.
#include <QByteArray>
#include <QString>

namespace portal {

// `answer` with a member "x_deep" holding lists nested `levels` deep, put
// inside "user_info" when the answer has one, else in its first object.
QByteArray withDeepField(const QByteArray &answer, int levels);

struct HugeBody
{
    int status = 500;
    QByteArray contentType;
    QByteArray body;
};

// Forms: "html500" (an HTML page, status 500), "json500" (a JSON object with
// one long text, status 500), "badjson" (a catalogue list that never ends,
// status 200), "number" (a login answer whose number never ends properly,
// status 200). Empty `form` means "html500". Unknown forms give no body.
bool isHugeForm(const QString &form);
HugeBody hugeBody(qint64 bytes, const QString &form);

// A JSON list of `bytes` bytes, gzip-compressed. "spaces" (the default)
// inflates about a thousand times; "mixed" holds varied text and inflates
// only a few times.
bool isGzipFill(const QString &fill);
QByteArray gzipBody(qint64 bytes, const QString &fill);

// "50M", "512K", "1000": a size in bytes; -1 when it does not parse.
qint64 parseSize(const QString &text);

} // namespace portal
