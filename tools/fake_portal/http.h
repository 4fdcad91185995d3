#pragma once
// A deliberately small HTTP/1.1 server side: one request per connection,
// answers close the connection. Enough for players, QNetworkAccessManager
// and curl, and simple enough that faults can be injected at any point.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpSocket;
class QTimer;

namespace portal {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using QueryList = QList<QPair<QString, QString>>;

struct HttpRequest
{
    QByteArray method;
    QByteArray rawPath;  // as sent, still percent-encoded
    QByteArray rawQuery; // as sent, without the '?'
    QByteArray version;
    HeaderList headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const;
};

// %XX sequences become bytes, read as UTF-8. '+' stays a plus sign: these are
// URL components, not HTML form data. Malformed escapes are kept literally.
QString percentDecode(QByteArrayView raw);
QueryList parseQuery(QByteArrayView rawQuery);
// The first value given for `key`; `found` tells an empty value from none.
QString queryValue(const QueryList &query, const QString &key, bool *found = nullptr);

QByteArray reasonPhrase(int status);

class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, QObject *parent = nullptr);
    ~HttpConnection() override;

    QTcpSocket *socket() const { return m_socket; }
    bool isOpen() const;

    // A complete answer with Content-Length; the connection closes after it.
    void respond(int status, const QByteArray &contentType, const QByteArray &body, bool headOnly = false);
    // The same for a body already compressed with gzip ("Content-Encoding").
    void respondGzipped(int status, const QByteArray &contentType, const QByteArray &gzipBody, bool headOnly = false);
    // A redirect to `location` with a short HTML body.
    void redirect(int status, const QByteArray &location, bool headOnly = false);
    // Status line and headers only, for answers whose end is the close.
    void sendHead(int status, const HeaderList &headers);
    void write(const QByteArray &data);
    // Closes once everything queued has been sent.
    void finish();
    // Closes at once, dropping anything not yet sent.
    void drop();

signals:
    void requestReady(portal::HttpConnection *connection, const portal::HttpRequest &request);

private:
    void onReadyRead();
    bool parseHead(qsizetype headEnd);
    void fail(int status);

    QTcpSocket *m_socket;
    QTimer *m_idle;
    QByteArray m_buffer;
    HttpRequest m_request;
    qsizetype m_bodyLength = -1; // -1: head not parsed yet
    bool m_dispatched = false;
};

} // namespace portal
