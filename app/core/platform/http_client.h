#pragma once
// Asynchronous HTTP GET over QNetworkAccessManager with the client behaviour
// the repositories rely on: per-request headers and time-outs, a status rule,
// and JSON decoding by content type (large bodies decoded off the UI thread).
// Whatever a server sends, a request ends: within its overall deadline, with
// a body no larger than the client's cap, and with JSON no deeper than
// kMaxJsonDepth. The network work (reading, decompressing, decoding) runs on
// a thread of the client's own; only the outcome comes to the caller's.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class QNetworkAccessManager;
class QThread;

namespace orvo {

struct HttpBody {
    enum class Kind { None, Json, Text };
    Kind kind = Kind::None;      // None: a JSON answer with an empty body
    std::shared_ptr<const nlohmann::json> json; // set when kind == Json, unless the request asked for bytes
    QByteArray bytes;            // with HttpRequestOptions::jsonAsBytes (kind Json) or rawBody (any kind): the body undecoded
    QString text;                // set when kind == Text
    qint64 byteSize = 0;         // size of the body as received (decompressed)
};

struct HttpRequestOptions {
    QList<QPair<QByteArray, QByteArray>> headers;
    bool expectJson = true;
    // A JSON answer is handed over undecoded (HttpBody::bytes), to a caller
    // that decodes it straight into its own types; the size cap and every
    // time-out still apply. The bytes carry at least kBodySlack spare bytes
    // of capacity when their length was declared.
    bool jsonAsBytes = false;
    // Any body is handed over as it came (HttpBody::bytes), never decoded:
    // for callers that read it themselves (a playlist). `kind` still says
    // whether it was declared as JSON.
    bool rawBody = false;
    // The body goes to this file as it arrives instead of into memory (a
    // programme guide of hundreds of megabytes): the file is made readable
    // by the user alone, holds the whole body when the request succeeds and
    // is removed when it does not. HttpBody::byteSize says how much came.
    QString bodyFile;
    std::function<bool(int)> validateStatus; // default: 200..299; never asked about a missing status
    int sendTimeoutMs = -1;     // -1: the client's value; 0: none
    int receiveTimeoutMs = -1;  // -1: the client's value; 0: none
    // Time for the whole request, from start to the last byte of the answer,
    // however steadily the answer trickles in. -1: the client's value; 0: none.
    int deadlineMs = -1;
    // Largest body accepted for this request. -1: the client's value.
    qint64 maxBodyBytes = -1;
    // Only the start of the answer is wanted (an address that may be an
    // endless stream): a 2xx answer ends the request as soon as its headers
    // are in, with an empty body; any other ends once this many bytes of its
    // body (or all of it) have arrived, and the body is handed over as text.
    // The rest is never downloaded. -1: the whole answer.
    qint64 bodyPrefixBytes = -1;
};

// Why a request failed; code decides on this, the log shows `error`.
enum class HttpError {
    None,
    Timeout,       // connection, send or receive time-out
    Deadline,      // the whole answer did not arrive in time
    Transport,     // refused, reset, name resolution, TLS, ...
    Status,        // the status rule rejected the answer (which is carried)
    TooLarge,      // the body (decompressed) passed the client's cap
    Decompression, // a compressed body that could not be decompressed
    BadJson,       // a body declared as JSON that does not parse
    TooDeep,       // JSON nested deeper than kMaxJsonDepth
    Storage,       // the body file could not be written
};

struct HttpResult {
    bool ok = false;
    int status = 0;          // 0: no status received
    HttpBody body;           // the answer, when one arrived
    bool hasResponse = false; // the error carries the answer (rejected status)
    HttpError errorKind = HttpError::None;
    QString error;           // the cause, when !ok, short enough for a log line
};

// Spare capacity kept after a body whose length was declared, so that a
// decoder reading ahead in blocks needs no copy of it.
inline constexpr qsizetype kBodySlack = 64;

// Lets go of a body, on a worker thread when it is large: freeing a big
// document takes about as long as building it did.
void releaseBody(HttpBody &&body);

// True for "application/json", "text/json" and any type whose subtype ends
// in "+json", in any letter case, parameters ignored.
bool isJsonContentType(const QByteArray &contentType);

class HttpClient : public QObject
{
    Q_OBJECT
public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Client-wide time-outs in milliseconds; 0 or less means none. The
    // connection time-out always comes from here; requests may replace the
    // send and receive ones.
    int connectTimeoutMs = 15000;
    int receiveTimeoutMs = 15000;
    int sendTimeoutMs = -1; // none by default
    // Overall deadline of a request unless the request sets its own.
    int deadlineMs = 120000;
    // Largest body accepted, counted as it arrives and after decompression;
    // a larger one ends the request at once. The largest real catalogues
    // are about 50 MB.
    qint64 maxBodyBytes = 128LL * 1024 * 1024;

    // `done` runs exactly once, on the client's thread, unless `context` is
    // destroyed first: then the request is dropped and `done` never runs.
    // With a null context `done` always runs.
    void get(const QUrl &url, const HttpRequestOptions &options, QObject *context,
             std::function<void(HttpResult)> done);

private:
    QThread *m_thread;        // the network thread
    QObject *m_network;       // lives there; parent of the requests in flight
    QNetworkAccessManager *m_nam = nullptr; // lives there too
};

} // namespace orvo
