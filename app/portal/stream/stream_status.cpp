/*
 * Works out what a server said about a stream address that failed to open. checkStreamStatus()
 * sends one short GET that reads only the start of the body. statusOfAnswer() turns the answer
 * into a StreamStatus, and namesConnectionLimit() looks in the body's words for a connection-limit
 * refusal.
 */
#include "portal/stream/stream_status.h"

#include "core/platform/http_client.h"

#include <QUrl>

namespace orvo {
namespace {

// How servers word the limit, lower case; ASCII and Spanish.
constexpr const char16_t *kLimitWords[] = {
    u"max connection",      u"maximum connection", u"max_connection",       u"maxconnection",
    u"connection limit",    u"connections limit",  u"too many connections", u"connections exceeded",
    u"límite de conexiones", u"limite de conexiones", u"máximo de conexiones", u"maximo de conexiones",
};

} // namespace

// Example: "  Too-Many\tConnections" folds to "too many connections". Leading gaps add nothing
// because folded is still empty, and trailing gaps add nothing because no character follows them.
bool namesConnectionLimit(QStringView text)
{
    // Words split by runs of white space or "-" still count.
    QString folded;
    folded.reserve(text.size());
    bool gap = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == u'-') {
            gap = true;
            continue;
        }
        if (gap && !folded.isEmpty())
            folded += u' ';
        gap = false;
        folded += c.toLower();
    }
    for (const char16_t *words : kLimitWords) {
        if (folded.contains(QStringView(words)))
            return true;
    }
    return false;
}

StreamStatus statusOfAnswer(int httpStatus, QStringView body)
{
    // 458 and 429 count as the limit whatever their body says. For other statuses the body is
    // searched only on a refusal (400 and up), so a 200 that happens to contain the words does not
    // count.
    const bool limit = httpStatus == 458 || httpStatus == 429 || (httpStatus >= 400 && namesConnectionLimit(body));
    return StreamStatus::answered(httpStatus, limit);
}

void checkStreamStatus(HttpClient &http, const QString &address, const QMap<QString, QString> &headers,
                       QObject *context, std::function<void(StreamStatus)> done)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) {
        // Nothing to ask; the caller goes on as without a status.
        QMetaObject::invokeMethod(
            context ? context : &http, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        return;
    }
    HttpRequestOptions options;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        options.headers.append({it.key().toUtf8(), it.value().toUtf8()});
    options.expectJson = false;
    // Every status is accepted as an answer, because a refusal is exactly what is being asked
    // about.
    options.validateStatus = [](int status) { return status > 0; };
    options.deadlineMs = kStreamStatusDeadlineMs;
    options.receiveTimeoutMs = kStreamStatusDeadlineMs;
    // A good answer is an endless stream, so only its first 4096 bytes are read, and both time
    // limits close the request within 4 seconds.
    options.bodyPrefixBytes = kStreamStatusBodyBytes;
    http.get(url, options, context, [done = std::move(done)](HttpResult result) {
        // A status of 0 means no HTTP answer arrived, so the client's error becomes the cause.
        if (result.status > 0)
            done(statusOfAnswer(result.status, result.body.text));
        else
            done(StreamStatus::unreachable(result.error));
    });
}

} // namespace orvo
