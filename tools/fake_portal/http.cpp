/*
 * Serves one HTTP/1.1 exchange per TCP connection, with helpers for query strings and status
 * texts. HttpConnection takes over the socket, buffers incoming data until the head ends in a
 * blank line, parses it, then waits for Content-Length bytes of body before emitting requestReady
 * once. Malformed, oversized or chunked requests are answered by fail with a plain-text status,
 * which also marks the connection dispatched so that later bytes are discarded. Each answer helper
 * writes a head through sendHead, then the body, then calls finish; the object deletes itself when
 * the socket disconnects or an error leaves it unconnected, or at once through drop.
 */
#include "http.h"

#include <QTcpSocket>
#include <QTimer>

namespace portal {
namespace {
// A head over 64 KiB without its blank line draws 431, a declared body over 64 MiB draws 413, and
// a request not complete within 30 s is dropped.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;
constexpr int kIdleMs = 30000;

// -1 marks a non-hex digit, which percentDecode takes as a malformed escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

QByteArray HttpRequest::header(const QByteArray &lowerName) const
{
    // First match wins, and a missing header and an empty one both give an empty array; names must
    // be passed in lower case since parseHead stores them so.
    for (const auto &h : headers) {
        if (h.first == lowerName)
            return h.second;
    }
    return {};
}

QString percentDecode(QByteArrayView raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // A '%' among the last two bytes cannot start a full escape and is kept literally.
        if (c == '%' && i + 2 < raw.size()) {
            const int hi = hexValue(raw[i + 1]);
            const int lo = hexValue(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // Bytes are collected first and read as UTF-8 only at the end, so "%C3%A9" becomes
                // one character, é.
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

QueryList parseQuery(QByteArrayView rawQuery)
{
    QueryList out;
    qsizetype start = 0;
    // The <= visits the empty part after a trailing '&'; empty parts are skipped, so "a=1&&b"
    // yields a="1" and b with an empty value.
    while (start <= rawQuery.size()) {
        qsizetype end = rawQuery.indexOf('&', start);
        if (end < 0)
            end = rawQuery.size();
        const QByteArrayView part = rawQuery.sliced(start, end - start);
        if (!part.isEmpty()) {
            const qsizetype eq = part.indexOf('=');
            // A key without '=' gets an empty value; queryValue's found flag still tells it apart
            // from an absent key.
            if (eq < 0)
                out.append({percentDecode(part), QString()});
            else
                out.append({percentDecode(part.first(eq)), percentDecode(part.sliced(eq + 1))});
        }
        start = end + 1;
    }
    return out;
}

QString queryValue(const QueryList &query, const QString &key, bool *found)
{
    // Only the first occurrence of a repeated key is returned.
    for (const auto &kv : query) {
        if (kv.first == key) {
            if (found)
                *found = true;
            return kv.second;
        }
    }
    if (found)
        *found = false;
    return {};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 458: return "Too Many Connections";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

HttpConnection::HttpConnection(QTcpSocket *socket, QObject *parent)
    : QObject(parent), m_socket(socket), m_idle(new QTimer(this))
{
    // Parenting the socket to this object makes it deleted along with the connection.
    m_socket->setParent(this);
    m_idle->setSingleShot(true);
    // A client that never completes its request must not hold a socket for ever.
    connect(m_idle, &QTimer::timeout, this, [this] {
        // Once a request has been handed on, a timeout that was already queued must not cut the
        // answer off.
        if (!m_dispatched)
            drop();
    });
    m_idle->start(kIdleMs);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // Errors that leave the socket connected do not delete the connection; only reaching the
        // unconnected state does.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    });
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpConnection::onReadyRead()
{
    // m_dispatched is also set by fail, so bytes after a rejected head are discarded too.
    if (m_dispatched) {
        // One request per connection: anything after it is ignored.
        m_socket->readAll();
        return;
    }
    m_buffer.append(m_socket->readAll());
    // A negative length means the head is not parsed yet; after parsing it is 0 or more, and later
    // calls go straight to waiting for the body.
    if (m_bodyLength < 0) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (m_buffer.size() > kMaxHead)
                fail(431);
            return;
        }
        if (!parseHead(headEnd))
            return;
        // Drops the head and its 4-byte blank line, leaving only body bytes in the buffer.
        m_buffer.remove(0, headEnd + 4);
    }
    if (m_buffer.size() < m_bodyLength)
        return;
    // Bytes beyond the declared length are discarded.
    m_request.body = m_buffer.left(m_bodyLength);
    m_buffer.clear();
    // Set before emitting, so that bytes arriving while the handler runs are discarded and the
    // idle timer cannot drop the connection.
    m_dispatched = true;
    m_idle->stop();
    emit requestReady(this, m_request);
}

bool HttpConnection::parseHead(qsizetype headEnd)
{
    // Splitting on '\n' and trimming each line also strips the '\r' of CRLF endings.
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // The request line must split into exactly three parts, e.g. "GET /x?y=1 HTTP/1.1"; a double
    // space adds an empty part and gives 400, as does a target not starting with '/'.
    if (first.size() != 3 || first[0].isEmpty() || !first[1].startsWith('/')) {
        fail(400);
        return false;
    }
    m_request.method = first[0];
    const QByteArray &target = first[1];
    const qsizetype q = target.indexOf('?');
    // "/a?b=1" gives rawPath "/a" and rawQuery "b=1".
    m_request.rawPath = q < 0 ? target : target.left(q);
    m_request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    // A fragment is never sent by clients, but strip one if it is.
    if (const qsizetype hash = m_request.rawQuery.indexOf('#'); hash >= 0)
        m_request.rawQuery.truncate(hash);
    m_request.version = first[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with an empty name, are ignored.
        if (colon <= 0)
            continue;
        m_request.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // Chunked or other transfer codings are not read; any Transfer-Encoding header is answered
    // with 411.
    if (!m_request.header("transfer-encoding").isEmpty()) {
        fail(411);
        return false;
    }
    bool ok = true;
    const QByteArray length = m_request.header("content-length");
    // No Content-Length means no body; a value that is not a number gives 400.
    m_bodyLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    if (!ok || m_bodyLength < 0) {
        fail(400);
        return false;
    }
    if (m_bodyLength > kMaxBody) {
        fail(413);
        return false;
    }
    return true;
}

void HttpConnection::fail(int status)
{
    // Marked dispatched with the timer stopped, so the idle drop cannot cut the error answer and
    // no further request is parsed.
    m_dispatched = true;
    m_idle->stop();
    respond(status, "text/plain; charset=utf-8", reasonPhrase(status) + "\n");
}

void HttpConnection::respond(int status, const QByteArray &contentType, const QByteArray &body, bool headOnly)
{
    HeaderList headers;
    if (!contentType.isEmpty())
        headers.append({"Content-Type", contentType});
    // The length comes from the body even when headOnly is set, so a HEAD answer announces the
    // size a GET would send.
    headers.append({"Content-Length", QByteArray::number(body.size())});
    sendHead(status, headers);
    if (!headOnly && !body.isEmpty())
        write(body);
    finish();
}

void HttpConnection::respondGzipped(int status, const QByteArray &contentType, const QByteArray &gzipBody, bool headOnly)
{
    // Content-Length is the compressed size, the bytes actually on the wire.
    sendHead(status, {{"Content-Type", contentType},
                      {"Content-Encoding", "gzip"},
                      {"Content-Length", QByteArray::number(gzipBody.size())}});
    if (!headOnly)
        write(gzipBody);
    finish();
}

void HttpConnection::redirect(int status, const QByteArray &location, bool headOnly)
{
    const QByteArray body = "<html><body><a href=\"" + location + "\">Moved</a></body></html>\n";
    sendHead(status, {{"Location", location}, {"Content-Type", "text/html; charset=utf-8"},
                      {"Content-Length", QByteArray::number(body.size())}});
    if (!headOnly)
        write(body);
    finish();
}

void HttpConnection::sendHead(int status, const HeaderList &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &h : headers)
        head += h.first + ": " + h.second + "\r\n";
    // Every answer closes the connection and forbids caching.
    head += "Connection: close\r\nCache-Control: no-store\r\n\r\n";
    write(head);
}

void HttpConnection::write(const QByteArray &data)
{
    // Writes to a socket that is no longer connected are silently dropped.
    if (isOpen())
        m_socket->write(data);
}

void HttpConnection::finish()
{
    // disconnectFromHost waits for queued data to be sent; the resulting disconnected signal then
    // schedules deletion.
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
}

void HttpConnection::drop()
{
    m_socket->abort();
    // Deletion is deferred to the event loop, so a caller still on the stack may keep using this
    // object until it returns.
    deleteLater();
}

} // namespace portal
