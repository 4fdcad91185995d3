// HTTP GET over QNetworkAccessManager with the time-outs, status rule and
// body decoding the repositories rely on. One HttpCall object follows each
// request from start to the single call of `done`.
#include "core/platform/http_client.h"

#include "core/platform/bounded_json.h"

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
    HttpError errorKind = HttpError::None; // BadJson or TooDeep
    QString error;
};

Decoded decodeBody(const QByteArray &bytes, bool asJson)
{
    Decoded out;
    out.body.byteSize = bytes.size();
    if (!asJson) {
        out.body.kind = HttpBody::Kind::Text;
        out.body.text = QString::fromUtf8(bytes); // malformed sequences become U+FFFD
        return out;
    }
    if (bytes.isEmpty())
        return out; // Kind::None: a JSON answer without a body is no value
    JsonParse parsed = parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!parsed.ok()) {
        out.errorKind = parsed.error == JsonParse::Error::TooDeep ? HttpError::TooDeep : HttpError::BadJson;
        out.error = parsed.message;
        return out;
    }
    out.body.json = std::make_shared<const nlohmann::json>(std::move(parsed.value));
    out.body.kind = HttpBody::Kind::Json;
    return out;
}

// Qt reports HTTP statuses >= 400 as errors in these ranges; the answer
// itself (status, headers, body) is complete in that case.
bool isHttpStatusError(QNetworkReply::NetworkError e)
{
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

} // namespace

void releaseBody(HttpBody &&body)
{
    if (body.byteSize <= kInlineDecodeLimit)
        return;
    if (body.json.use_count() > 1)
        body.json.reset(); // someone else still holds the document
    // Freeing a large document takes as long as building it did.
    (void)QtConcurrent::run([json = std::move(body.json), text = std::move(body.text)]() mutable {
        json.reset();
        text = QString();
    });
}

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
        int deadlineMs;
        qint64 maxBodyBytes;
        bool expectJson;
        std::function<bool(int)> validateStatus;
    };

    HttpCall(HttpClient *client, QNetworkReply *reply, QObject *context, std::function<void(HttpResult)> done,
             Settings settings)
        : QObject(client), m_reply(reply), m_context(context), m_hasContext(context != nullptr),
          m_done(std::move(done)), m_settings(std::move(settings))
    {
        for (QTimer *t : {&m_connectTimer, &m_sendTimer, &m_receiveTimer, &m_deadlineTimer})
            t->setSingleShot(true);
        m_deadlineTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end it 5 % early
        connect(&m_connectTimer, &QTimer::timeout, this, [this] {
            fail(HttpError::Timeout, QStringLiteral("Connection timeout after %1 ms").arg(m_settings.connectMs));
        });
        connect(&m_sendTimer, &QTimer::timeout, this, [this] {
            fail(HttpError::Timeout, QStringLiteral("Send timeout after %1 ms").arg(m_settings.sendMs));
        });
        connect(&m_receiveTimer, &QTimer::timeout, this, [this] {
            fail(HttpError::Timeout, QStringLiteral("Receive timeout after %1 ms").arg(m_settings.receiveMs));
        });
        connect(&m_deadlineTimer, &QTimer::timeout, this, [this] {
            fail(HttpError::Deadline,
                 QStringLiteral("No complete answer within the deadline of %1 ms").arg(m_settings.deadlineMs));
        });

        // Qt does not tell when the TCP connection is established. For a GET
        // the request is written in the same event-loop turn the socket
        // connects, so `requestSent` marks "connected" to within moments
        // (`encrypted` marks it earlier for TLS). The connection time-out
        // therefore runs from the start until then; it includes any wait for
        // a free connection to the host. The send time-out covers the same
        // stretch (a GET has no body to send afterwards). The receive
        // time-out runs from the request being sent and restarts with every
        // piece of the answer; the deadline never restarts.
#if QT_CONFIG(ssl)
        connect(reply, &QNetworkReply::encrypted, this, [this] { m_connectTimer.stop(); });
#endif
        connect(reply, &QNetworkReply::requestSent, this, [this] { requestWasSent(); });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { headersArrived(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { bodyArrived(); });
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
        if (m_settings.deadlineMs > 0)
            m_deadlineTimer.start(m_settings.deadlineMs);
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

    // A declared length above the cap is refused before any of the body is
    // read; a plausible one is reserved at once.
    void headersArrived()
    {
        answerDataArrived();
        if (m_over || !m_reply)
            return;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || !m_reply->rawHeader("Content-Encoding").isEmpty())
            return;
        const qint64 declared = length.toLongLong();
        if (m_settings.maxBodyBytes > 0 && declared > m_settings.maxBodyBytes) {
            failTooLarge(declared);
            return;
        }
        if (declared > 0 && m_body.isEmpty())
            m_body.reserve(qsizetype(declared));
    }

    // The body is taken as it arrives, so that Qt's buffer stays small and
    // the cap is checked on what was really received (after decompression).
    void bodyArrived()
    {
        answerDataArrived();
        if (m_over || !m_reply)
            return;
        takeAvailable();
    }

    bool takeAvailable()
    {
        const qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return true;
        const qint64 total = qint64(m_body.size()) + available;
        if (m_settings.maxBodyBytes > 0 && total > m_settings.maxBodyBytes) {
            failTooLarge(total);
            return false;
        }
        m_body += m_reply->read(available);
        return true;
    }

    void failTooLarge(qint64 seen)
    {
        fail(HttpError::TooLarge, QStringLiteral("Answer larger than the limit of %1 bytes (%2 bytes or more)")
                                      .arg(m_settings.maxBodyBytes)
                                      .arg(seen));
    }

    void releaseReply(bool abort)
    {
        m_connectTimer.stop();
        m_sendTimer.stop();
        m_receiveTimer.stop();
        m_deadlineTimer.stop();
        m_body = QByteArray();
        if (!m_reply)
            return;
        disconnect(m_reply, nullptr, this, nullptr);
        if (abort)
            m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    void fail(HttpError kind, const QString &cause)
    {
        if (m_over)
            return;
        releaseReply(true);
        HttpResult result;
        result.errorKind = kind;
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
        if (error != QNetworkReply::NoError && !(status >= 400 && isHttpStatusError(error))) {
            // Qt reports a body it could not decompress (or one its own
            // archive-bomb check stopped) as a content error on a good status.
            const bool decompression = error == QNetworkReply::UnknownContentError && status < 400;
            const QString cause = reply->errorString();
            fail(decompression ? HttpError::Decompression : HttpError::Transport,
                 cause.size() > 300 ? cause.left(300) + QStringLiteral("…") : cause);
            return;
        }
        if (!takeAvailable())
            return;
        m_deadlineTimer.stop();
        QByteArray bytes = std::move(m_body);
        m_body = QByteArray();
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
        // The bytes move to the worker and are freed there.
        watcher->setFuture(QtConcurrent::run([bytes = std::move(bytes), asJson]() mutable {
            Decoded decoded = decodeBody(bytes, asJson);
            bytes = QByteArray();
            return decoded;
        }));
    }

    void complete(int status, Decoded decoded)
    {
        if (m_over)
            return;
        HttpResult result;
        result.status = status;
        if (decoded.errorKind != HttpError::None) {
            result.errorKind = decoded.errorKind;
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
            result.errorKind = HttpError::Status;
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
        if (!done || (hasContext && !context)) {
            releaseBody(std::move(result.body));
            return;
        }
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
    QTimer m_deadlineTimer;
    QByteArray m_body;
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
        options.deadlineMs >= 0 ? options.deadlineMs : deadlineMs,
        maxBodyBytes,
        options.expectJson,
        options.validateStatus,
    };
    new HttpCall(this, reply, context, std::move(done), std::move(settings));
}

} // namespace orvo
