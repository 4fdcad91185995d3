#pragma once
// What a provider said about a stream address that would not open. libmpv
// only reports that an open failed; the status comes from one small request
// of our own to the same address, with the same headers, that reads the
// answer's start and closes (a good answer is an endless stream).
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringView>
#include <functional>

namespace orvo {

class HttpClient;

struct StreamStatus {
    enum class Kind {
        Unknown,     // not asked (no way to ask)
        Unreachable, // no answer: refused, no route, name not found, time-out
        Answered,    // an HTTP answer, with its status
    };
    Kind kind = Kind::Unknown;
    int httpStatus = 0;
    // The answer speaks of the account's connection limit (458 and 429 do by
    // their status; other refusals by the words of their body).
    bool connectionLimit = false;
    // Why there was no answer, for the log.
    QString cause;

    static StreamStatus answered(int status, bool connectionLimit = false)
    {
        return {Kind::Answered, status, connectionLimit, {}};
    }
    static StreamStatus unreachable(const QString &cause) { return {Kind::Unreachable, 0, false, cause}; }
};

// Whether an answer's text names the account's connection limit ("max
// connections", "too many connections", "connection limit", ...), in any
// letter case.
bool namesConnectionLimit(QStringView text);

// The status an answer carries: 458 and 429 are the connection limit; a
// refusal (4xx, 5xx) whose body names it is too.
StreamStatus statusOfAnswer(int httpStatus, QStringView body);

// Every request made here ends within this time, answered or not.
inline constexpr int kStreamStatusDeadlineMs = 4000;
// The most of a refusal's body that is read for its words.
inline constexpr qint64 kStreamStatusBodyBytes = 4096;

// One GET of `address` with `headers`, read as statusOfAnswer() reads it.
// `done` runs once on this thread unless `context` is gone first. Nothing is
// logged here.
void checkStreamStatus(HttpClient &http, const QString &address, const QMap<QString, QString> &headers,
                       QObject *context, std::function<void(StreamStatus)> done);

} // namespace orvo
