// HTTP GET over QNetworkAccessManager with the time-outs, status rule and
// body decoding the repositories rely on. One HttpCall object follows each
// request from start to the single call of `done`.
#include "core/platform/http_client.h"

#include "core/platform/bounded_json.h"
#include "core/platform/guarded.h"
#include "core/platform/huge_pages.h"
#include "core/platform/off_thread.h"

#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace orvo {
namespace {

// Bodies above this size are decoded on a worker thread so that a large
// catalogue never stalls the UI thread; smaller ones are not worth the hop.
constexpr qsizetype kInlineDecodeLimit = 256 * 1024;

// Most of the body Qt holds for a request before we take it. Without a limit
// Qt's network thread runs ahead of ours and piles the answer up in pieces
// of megabytes, each freshly allocated and copied once more; with one, the
// pieces are small, their memory is reused, and each byte is copied once,
// straight into the body.
constexpr qint64 kReadAheadBytes = 64 * 1024;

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
    (void)runInBackground([json = std::move(body.json), text = std::move(body.text)]() mutable {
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

// One request, from the start to its single outcome. Created on the client's
// thread, then moved to the network thread, where it lives and works.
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
        bool jsonAsBytes;
        bool rawBody;
        QString bodyFile;
        std::function<bool(int)> validateStatus;
        bool statusOnly;
        qint64 bodyPrefixBytes;
    };
    // Hands the outcome over; called at most once, on the network thread.
    using Deliver = std::function<void(HttpResult)>;

    HttpCall(Settings settings, Deliver deliver) : m_settings(std::move(settings)), m_deliver(std::move(deliver)) {}

    // On the network thread: sends the request and arms the time-outs.
    void start(QNetworkAccessManager *nam, const QNetworkRequest &request)
    {
        if (m_over)
            return; // cancelled before it started
        if (!m_settings.bodyFile.isEmpty()) {
            m_file.setFileName(m_settings.bodyFile);
            if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                fail(HttpError::Storage, QStringLiteral("Cannot write %1: %2").arg(m_settings.bodyFile, m_file.errorString()));
                return;
            }
            // An existing file keeps its permissions through open().
            m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        const auto timer = [this](int ms, HttpError kind, QString text) {
            auto *t = new QTimer(this);
            t->setSingleShot(true);
            // A coarse timer may fire up to 5% early: a request is given its whole time.
            t->setTimerType(Qt::PreciseTimer);
            t->setInterval(ms);
            connect(t, &QTimer::timeout, this, [this, kind, text] { fail(kind, text); });
            return t;
        };
        m_connectTimer = timer(m_settings.connectMs, HttpError::Timeout,
                               QStringLiteral("Connection timeout after %1 ms").arg(m_settings.connectMs));
        m_sendTimer = timer(m_settings.sendMs, HttpError::Timeout,
                            QStringLiteral("Send timeout after %1 ms").arg(m_settings.sendMs));
        m_receiveTimer = timer(m_settings.receiveMs, HttpError::Timeout,
                               QStringLiteral("Receive timeout after %1 ms").arg(m_settings.receiveMs));
        m_deadlineTimer = timer(m_settings.deadlineMs, HttpError::Deadline,
                                QStringLiteral("No complete answer within the deadline of %1 ms").arg(m_settings.deadlineMs));
        m_deadlineTimer->setTimerType(Qt::PreciseTimer); // a coarse timer may end it 5 % early

        m_reply = nam->get(request);
        m_reply->setReadBufferSize(kReadAheadBytes);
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
        connect(m_reply, &QNetworkReply::encrypted, this, [this] { m_connectTimer->stop(); });
#endif
        connect(m_reply, &QNetworkReply::requestSent, this, [this] { requestWasSent(); });
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { headersArrived(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { bodyArrived(); });
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this] { answerDataArrived(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { replyFinished(); });

        if (m_settings.connectMs > 0)
            m_connectTimer->start();
        if (m_settings.sendMs > 0)
            m_sendTimer->start();
        if (m_settings.deadlineMs > 0)
            m_deadlineTimer->start();
    }

    // On the network thread: drops the request without an outcome.
    void cancel()
    {
        if (m_over)
            return;
        m_over = true;
        releaseReply(true);
        deleteLater();
    }

private:
    void requestWasSent()
    {
        if (m_over)
            return;
        m_connectTimer->stop();
        m_sendTimer->stop();
        if (!m_receiving) {
            m_receiving = true;
            if (m_settings.receiveMs > 0)
                m_receiveTimer->start();
        }
    }

    void answerDataArrived()
    {
        if (m_over)
            return;
        requestWasSent();
        if (m_settings.receiveMs > 0)
            m_receiveTimer->start();
    }

    // A declared length above the cap is refused before any of the body is
    // read; a plausible one is reserved at once.
    void headersArrived()
    {
        answerDataArrived();
        if (m_over || !m_reply)
            return;
        if (m_settings.statusOnly) {
            // The status is the answer: the body is never read. A redirect
            // that Qt follows brings the next answer's headers.
            const QVariant attribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            const int status = attribute.isValid() ? attribute.toInt() : 0;
            const bool followed = status >= 300 && status < 400 && m_reply->hasRawHeader("Location");
            if (status > 0 && !followed) {
                // Aborted on a later turn: Qt must not be re-entered from
                // its own signal.
                QNetworkReply *reply = std::exchange(m_reply, nullptr);
                disconnect(reply, nullptr, this, nullptr);
                QTimer::singleShot(0, reply, [reply] {
                    reply->abort();
                    reply->deleteLater();
                });
                releaseReply(false);
                complete(status, Decoded{});
            }
            return;
        }
        // Qt's read limit stalls a compressed body that inflates a lot (a
        // gzip bomb then ran into the receive time-out instead of Qt's own
        // check): compressed bodies are read without one.
        if (m_settings.bodyPrefixBytes >= 0) {
            // A good status says all that was asked; its body may never end.
            const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300) {
                finishWithPrefix();
                return;
            }
        }
        const bool compressed = !m_reply->rawHeader("Content-Encoding").isEmpty();
        if (compressed)
            m_reply->setReadBufferSize(0);
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid() || compressed)
            return;
        const qint64 declared = length.toLongLong();
        if (m_settings.maxBodyBytes > 0 && declared > m_settings.maxBodyBytes) {
            failTooLarge(declared);
            return;
        }
        if (declared > 0 && m_body.isEmpty() && !m_file.isOpen()) {
            m_body.reserve(qsizetype(declared) + kBodySlack);
            preferHugePages(m_body.data(), m_body.capacity());
        }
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
        qint64 available = m_reply->bytesAvailable();
        if (available <= 0)
            return true;
        if (m_settings.bodyPrefixBytes >= 0) {
            available = std::min(available, m_settings.bodyPrefixBytes - qint64(m_body.size()));
            if (available <= 0) {
                finishWithPrefix();
                return false;
            }
        }
        const qint64 total = m_received + available;
        if (m_settings.maxBodyBytes > 0 && total > m_settings.maxBodyBytes) {
            failTooLarge(total);
            return false;
        }
        if (m_file.isOpen())
            return writeAvailable(available);
        m_received = total;
        // Read in place, into the room reserved for the declared length.
        const qsizetype before = m_body.size();
        m_body.resize(before + qsizetype(available));
        const qint64 read = m_reply->read(m_body.data() + before, available);
        m_body.truncate(before + qsizetype(std::max<qint64>(read, 0)));
        if (m_settings.bodyPrefixBytes >= 0 && m_body.size() >= m_settings.bodyPrefixBytes) {
            finishWithPrefix();
            return false;
        }
        return true;
    }

    // The body file takes what arrived, through one reused buffer.
    bool writeAvailable(qint64 available)
    {
        if (m_body.size() < qsizetype(kReadAheadBytes))
            m_body.resize(qsizetype(kReadAheadBytes));
        while (available > 0) {
            const qint64 read = m_reply->read(m_body.data(), std::min<qint64>(available, m_body.size()));
            if (read <= 0)
                break;
            if (m_file.write(m_body.constData(), read) != read) {
                fail(HttpError::Storage, QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
                return false;
            }
            m_received += read;
            available -= read;
        }
        return true;
    }

    // The body file goes unless it holds a whole accepted answer.
    void discardFile()
    {
        if (!m_file.fileName().isEmpty() && (m_file.isOpen() || m_file.exists())) {
            m_file.close();
            m_file.remove();
        }
    }

    // The start of the answer is all that was wanted: the request ends here,
    // its connection closed, with the status and the body read so far.
    void finishWithPrefix()
    {
        if (m_over || !m_reply)
            return;
        const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
        const bool good = status >= 200 && status < 300;
        QByteArray bytes = good ? QByteArray() : std::move(m_body);
        releaseReply(true);
        complete(status, decodeBody(bytes, false));
    }

    void failTooLarge(qint64 seen)
    {
        fail(HttpError::TooLarge, QStringLiteral("Answer larger than the limit of %1 bytes (%2 bytes or more)")
                                      .arg(m_settings.maxBodyBytes)
                                      .arg(seen));
    }

    void stopTimers()
    {
        for (QTimer *t : {m_connectTimer, m_sendTimer, m_receiveTimer, m_deadlineTimer}) {
            if (t)
                t->stop();
        }
    }

    void releaseReply(bool abort)
    {
        stopTimers();
        m_body = QByteArray();
        if (abort)
            discardFile();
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
        m_connectTimer->stop();
        m_sendTimer->stop();
        m_receiveTimer->stop();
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
        m_deadlineTimer->stop();
        const bool asJson = m_settings.expectJson && isJsonContentType(reply->rawHeader("Content-Type"));
        if (m_file.isOpen()) {
            m_file.close();
            Decoded saved;
            saved.body.byteSize = m_received;
            saved.body.kind = asJson ? HttpBody::Kind::Json : HttpBody::Kind::Text;
            if (m_file.error() != QFileDevice::NoError) {
                fail(HttpError::Storage, QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
                return;
            }
            releaseReply(false);
            complete(status, std::move(saved));
            return;
        }
        QByteArray bytes = std::move(m_body);
        m_body = QByteArray();
        if (m_settings.bodyPrefixBytes >= 0) {
            releaseReply(false);
            complete(status, decodeBody(bytes.left(qsizetype(m_settings.bodyPrefixBytes)), false));
            return;
        }
        releaseReply(false);
        if (m_settings.rawBody) {
            // Handed over as it came; the buffer itself changes hands.
            Decoded raw;
            raw.body.byteSize = bytes.size();
            raw.body.kind = asJson && bytes.isEmpty() ? HttpBody::Kind::None
                          : asJson                   ? HttpBody::Kind::Json
                                                     : HttpBody::Kind::Text;
            raw.body.bytes = std::move(bytes);
            complete(status, std::move(raw));
            return;
        }
        if (asJson && m_settings.jsonAsBytes && !bytes.isEmpty()) {
            // The caller decodes it; the buffer itself changes hands.
            Decoded raw;
            raw.body.byteSize = bytes.size();
            raw.body.kind = HttpBody::Kind::Json;
            raw.body.bytes = std::move(bytes);
            complete(status, std::move(raw));
            return;
        }
        if (bytes.size() <= kInlineDecodeLimit) {
            complete(status, decodeBody(bytes, asJson));
            return;
        }
        // Large bodies go to the thread pool, so that a long decode does not
        // hold up the other requests of this thread.
        auto *watcher = new QFutureWatcher<Decoded>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, status] {
            complete(status, watcher->result());
        });
        // The bytes move to the worker and are freed there.
        watcher->setFuture(runInBackground([bytes = std::move(bytes), asJson]() mutable {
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
            discardFile();
            result.hasResponse = true;
            result.errorKind = HttpError::Status;
            result.error = QStringLiteral("HTTP status %1 rejected").arg(status);
        }
        deliver(std::move(result));
    }

    void deliver(HttpResult result)
    {
        m_over = true;
        auto handOver = std::move(m_deliver);
        deleteLater();
        if (handOver)
            handOver(std::move(result));
    }

    Settings m_settings;
    Deliver m_deliver;
    QNetworkReply *m_reply = nullptr;
    QTimer *m_connectTimer = nullptr;
    QTimer *m_sendTimer = nullptr;
    QTimer *m_receiveTimer = nullptr;
    QTimer *m_deadlineTimer = nullptr;
    QByteArray m_body;  // the body, or the buffer on its way to the body file
    QFile m_file;       // the body file, while it is written
    qint64 m_received = 0;
    bool m_receiving = false;
    bool m_over = false;
};

HttpClient::HttpClient(QObject *parent)
    : QObject(parent), m_thread(new QThread), m_network(new QObject)
{
    m_thread->setObjectName(QStringLiteral("orvo-http"));
    m_network->moveToThread(m_thread);
    m_thread->start();
    // Made on its own thread, where all of its work happens.
    QMetaObject::invokeMethod(
        m_network, [this] { m_nam = new QNetworkAccessManager(m_network); }, Qt::BlockingQueuedConnection);
}

HttpClient::~HttpClient()
{
    // Requests still running end silently, before their replies go away;
    // outcomes already on their way are dropped with this object.
    QMetaObject::invokeMethod(
        m_network,
        [this] {
            for (QObject *child : m_network->children()) {
                if (auto *call = dynamic_cast<HttpCall *>(child))
                    call->cancel();
            }
            delete m_nam;
            m_nam = nullptr;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_network; // with the calls still waiting for deletion
    delete m_thread;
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
    HttpCall::Settings settings{
        connectTimeoutMs,
        options.sendTimeoutMs >= 0 ? options.sendTimeoutMs : sendTimeoutMs,
        options.receiveTimeoutMs >= 0 ? options.receiveTimeoutMs : receiveTimeoutMs,
        options.deadlineMs >= 0 ? options.deadlineMs : deadlineMs,
        options.maxBodyBytes >= 0 ? options.maxBodyBytes : maxBodyBytes,
        options.expectJson,
        options.jsonAsBytes,
        options.rawBody,
        options.bodyFile,
        options.validateStatus,
        options.statusOnly,
        options.bodyPrefixBytes,
    };

    // The outcome comes back to this thread, to `done`, unless the context
    // has gone meanwhile (checked here, on the context's own thread).
    QObject *home = this;
    auto deliver = [home, done = Guarded<HttpResult>(context, std::move(done))](HttpResult result) mutable {
        // Queued: runs on the client's thread.
        QMetaObject::invokeMethod(
            home,
            [done = std::move(done), result = std::move(result)]() mutable {
                if (!done.isLive()) {
                    releaseBody(std::move(result.body));
                    return;
                }
                done(std::move(result));
            },
            Qt::QueuedConnection);
    };

    auto *call = new HttpCall(std::move(settings), std::move(deliver));
    call->moveToThread(m_thread);
    if (context) {
        // Queued to the network thread: the request is abandoned there.
        connect(context, &QObject::destroyed, call, [call] { call->cancel(); });
    }
    QNetworkAccessManager *const nam = m_nam;
    QObject *const network = m_network;
    QMetaObject::invokeMethod(
        call,
        [call, nam, network, request] {
            call->setParent(network); // so that the client's end finds it
            call->start(nam, request);
        },
        Qt::QueuedConnection);
}

} // namespace orvo
