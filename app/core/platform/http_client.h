#pragma once
// Asynchronous HTTP GET over QNetworkAccessManager with the client behaviour
// the repositories rely on: per-request headers and time-outs, a status rule,
// and JSON decoding by content type (large bodies decoded off the UI thread).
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

namespace orvo {

struct HttpBody {
    enum class Kind { None, Json, Text };
    Kind kind = Kind::None;      // None: a JSON answer with an empty body
    std::shared_ptr<const nlohmann::json> json; // set when kind == Json
    QString text;                // set when kind == Text
};

struct HttpRequestOptions {
    QList<QPair<QByteArray, QByteArray>> headers;
    bool expectJson = true;
    std::function<bool(int)> validateStatus; // default: 200..299; never asked about a missing status
    int sendTimeoutMs = -1;     // -1: the client's value; 0: none
    int receiveTimeoutMs = -1;  // -1: the client's value; 0: none
};

struct HttpResult {
    bool ok = false;
    int status = 0;          // 0: no status received
    HttpBody body;           // the answer, when one arrived
    bool hasResponse = false; // the error carries the answer (rejected status)
    QString error;           // the cause, when !ok (time-out, transport, JSON parse error)
};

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

    // `done` runs exactly once, on the thread of `context`, unless `context`
    // is destroyed first: then the request is dropped and `done` never runs.
    // With a null context `done` always runs (on the client's thread).
    void get(const QUrl &url, const HttpRequestOptions &options, QObject *context,
             std::function<void(HttpResult)> done);

private:
    QNetworkAccessManager *m_nam;
};

} // namespace orvo
