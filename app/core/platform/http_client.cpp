// HTTP GET over QNetworkAccessManager with the time-outs, status rule and
// body decoding the repositories rely on. One HttpCall object follows each
// request from start to the single call of `done`.
#include "core/platform/http_client.h"

#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace orvo {
namespace {

// Bodies above this size are decoded on a worker thread so that a large
// catalogue never stalls the UI thread; smaller ones are not worth the hop.
constexpr qsizetype kInlineDecodeLimit = 256 * 1024;

struct Decoded {
    HttpBody body;
    QString error; // set when a body declared as JSON does not parse
};

Decoded decodeBody(const QByteArray &bytes, bool asJson)
{
    Decoded out;
    if (!asJson) {
        out.body.kind = HttpBody::Kind::Text;
        out.body.text = QString::fromUtf8(bytes); // malformed sequences become U+FFFD
        return out;
    }
    if (bytes.isEmpty())
        return out; // Kind::None: a JSON answer without a body is no value
    auto parse = [](const QByteArray &b) {
        return nlohmann::json::parse(b.constData(), b.constData() + b.size());
    };
    try {
        out.body.json = std::make_shared<const nlohmann::json>(parse(bytes));
        out.body.kind = HttpBody::Kind::Json;
        return out;
    } catch (const nlohmann::json::exception &first) {
        // Malformed UTF-8 inside an otherwise sound document is mended the
        // same way as in text bodies instead of failing the whole answer.
        const QByteArray mended = QString::fromUtf8(bytes).toUtf8();
        if (mended != bytes) {
            try {
                out.body.json = std::make_shared<const nlohmann::json>(parse(mended));
                out.body.kind = HttpBody::Kind::Json;
                return out;
            } catch (const nlohmann::json::exception &) {
            }
        }
        out.error = QStringLiteral("JSON parse error: ") + QString::fromUtf8(first.what());
        return out;
    }
}

// Qt reports HTTP statuses >= 400 as errors in these ranges; the answer
// itself (status, headers, body) is complete in that case.
bool isHttpStatusError(QNetworkReply::NetworkError e)
{
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

} // namespace

bool isJsonContentType(const QByteArray &contentType)
{
    QByteArray mime = contentType;
    const qsizetype semicolon = mime.indexOf(';');
    if (semicolon >= 0)
        mime.truncate(semicolon);
    mime = mime.trimmed().toLower();
    if (mime == "application/json" || mime == "text/json")
        return true;
    const qsizetype slash = mime.indexOf('/');
    return slash > 0 && mime.mid(slash + 1).endsWith("+json");
}

class HttpCall : public QObject
{
public:
    struct Settings {
        int connectMs;
        int sendMs;
        int receiveMs;
        bool expectJson;
        std::function<bool(int)> validateStatus;
    };

    HttpCall(HttpClient *client, QNetworkReply *reply, QObject *context, std::function<void(HttpResult)> done,
             Settings settings)
        : QObject(client), m_reply(reply), m_context(context), m_hasContext(context != nullptr),
          m_done(std::move(done)), m_settings(std::move(settings))
    {
        for (QTimer *t : {&m_connectTimer, &m_sendTimer, &m_receiveTimer})
            t->setSingleShot(true);
        connect(&m_connectTimer, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("Connection timeout after %1 ms").arg(m_settings.connectMs));
        });
        connect(&m_sendTimer, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("Send timeout after %1 ms").arg(m_settings.sendMs));
        });
        connect(&m_receiveTimer, &QTimer::timeout, this, [this] {
            fail(QStringLiteral("Receive timeout after %1 ms").arg(m_settings.receiveMs));
        });

        // Qt does not tell when the TCP connection is established. For a GET
        // the request is written in the same event-loop turn the socket
        // connects, so `requestSent` marks "connected" to within moments
        // (`encrypted` marks it earlier for TLS). The connection time-out
        // therefore runs from the start until then; it includes any wait for
        // a free connection to the host. The send time-out covers the same
        // stretch (a GET has no body to send afterwards). The receive
        // time-out runs from the request being sent and restarts with every
        // piece of the answer.
#if QT_CONFIG(ssl)
        connect(reply, &QNetworkReply::encrypted, this, [this] { m_connectTimer.stop(); });
#endif
        connect(reply, &QNetworkReply::requestSent, this, [this] { requestWasSent(); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { answerDataArrived(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { answerDataArrived(); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this] { answerDataArrived(); });
        connect(reply, &QNetworkReply::finished, this, [this] { replyFinished(); });
        if (context) {
            connect(context, &QObject::destroyed, this, [this] {
                cancel();
                deleteLater();
            });
        }

        if (m_settings.connectMs > 0)
            m_connectTimer.start(m_settings.connectMs);
        if (m_settings.sendMs > 0)
            m_sendTimer.start(m_settings.sendMs);
    }

    // Drops the request without calling `done`.
    void cancel()
    {
        if (m_over)
            return;
        m_over = true;
        releaseReply(true);
    }

private:
    void requestWasSent()
    {
        if (m_over)
            return;
        m_connectTimer.stop();
        m_sendTimer.stop();
        if (!m_receiving) {
            m_receiving = true;
            if (m_settings.receiveMs > 0)
                m_receiveTimer.start(m_settings.receiveMs);
        }
    }

    void answerDataArrived()
    {
        if (m_over)
            return;
        requestWasSent();
        if (m_settings.receiveMs > 0)
            m_receiveTimer.start(m_settings.receiveMs);
    }

    void releaseReply(bool abort)
    {
        m_connectTimer.stop();
        m_sendTimer.stop();
        m_receiveTimer.stop();
        if (!m_reply)
            return;
        disconnect(m_reply, nullptr, this, nullptr);
        if (abort)
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    void fail(const QString &cause)
    {
        if (m_over)
            return;
        releaseReply(true);
        HttpResult result;
        result.error = cause;
        deliver(std::move(result));
    }

    void replyFinished()
    {
        if (m_over || !m_reply)
            return;
        m_connectTimer.stop();
        m_sendTimer.stop();
        m_receiveTimer.stop();
        QNetworkReply *reply = m_reply;
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        const QNetworkReply::NetworkError error = reply->error();
        if (error != QNetworkReply::NoError && !(status > 0 && isHttpStatusError(error))) {
            HttpResult result;
            result.error = reply->errorString();
            releaseReply(false);
            deliver(std::move(result));
            return;
        }

        const QByteArray bytes = reply->readAll();
        const bool asJson = m_settings.expectJson && isJsonContentType(reply->rawHeader("Content-Type"));
        releaseReply(false);
        if (bytes.size() <= kInlineDecodeLimit) {
            complete(status, decodeBody(bytes, asJson));
            return;
        }
        auto *watcher = new QFutureWatcher<Decoded>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, status] {
            complete(status, watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(decodeBody, bytes, asJson));
    }

    void complete(int status, Decoded decoded)
    {
        if (m_over)
            return;
        HttpResult result;
        result.status = status;
        if (!decoded.error.isEmpty()) {
            result.error = decoded.error;
            deliver(std::move(result));
            return;
        }
        result.body = std::move(decoded.body);
        // A missing status is never accepted, whatever the rule says.
        const bool accepted = status > 0
            && (m_settings.validateStatus ? m_settings.validateStatus(status) : (status >= 200 && status < 300));
        if (accepted) {
            result.ok = true;
        } else {
            result.hasResponse = true;
            result.error = QStringLiteral("HTTP status %1 rejected").arg(status);
        }
        deliver(std::move(result));
    }

    void deliver(HttpResult result)
    {
        m_over = true;
        auto done = std::move(m_done);
        const QPointer<QObject> context = m_context;
        const bool hasContext = m_hasContext;
        deleteLater();
        // Nothing below touches `this`: `done` may tear down the client.
        if (!done || (hasContext && !context))
            return;
        if (hasContext && context->thread() != QThread::currentThread()) {
            QMetaObject::invokeMethod(
                context.data(), [done = std::move(done), result = std::move(result)] { done(result); },
                Qt::QueuedConnection);
            return;
        }
        done(std::move(result));
    }

    QNetworkReply *m_reply;
    QPointer<QObject> m_context;
    bool m_hasContext;
    std::function<void(HttpResult)> m_done;
    Settings m_settings;
    QTimer m_connectTimer;
    QTimer m_sendTimer;
    QTimer m_receiveTimer;
    bool m_receiving = false;
    bool m_over = false;
};

HttpClient::HttpClient(QObject *parent) : QObject(parent), m_nam(new QNetworkAccessManager(this)) {}

HttpClient::~HttpClient()
{
    // Requests still running end silently, before their replies go away.
    for (QObject *child : children()) {
        if (auto *call = dynamic_cast<HttpCall *>(child))
            call->cancel();
    }
}

void HttpClient::get(const QUrl &url, const HttpRequestOptions &options, QObject *context,
                     std::function<void(HttpResult)> done)
{
    QNetworkRequest request(url);
    // HTTP/1.1 only: the time-out tracking above follows its signals.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // No User-Agent of our own: Qt's default goes out unless the caller sets one.
    for (const auto &[name, value] : options.headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = m_nam->get(request);
    HttpCall::Settings settings{
        connectTimeoutMs,
        options.sendTimeoutMs >= 0 ? options.sendTimeoutMs : sendTimeoutMs,
        options.receiveTimeoutMs >= 0 ? options.receiveTimeoutMs : receiveTimeoutMs,
        options.expectJson,
        options.validateStatus,
    };
    new HttpCall(this, reply, context, std::move(done), std::move(settings));
}

} // namespace orvo
