#pragma once
// Routing, credentials, faults and the request log of the fake portal.
#include "catalogue.h"
#include "guide.h"
#include "http.h"
#include "logo.h"
#include "media_library.h"
#include "ts_stream.h"

#include <QFile>
#include <QHash>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QElapsedTimer>
#include <QStringList>
#include <QTcpServer>
#include <memory>

namespace portal {

// How the account and the server behave; set at start, changed at run time
// through /__control/mode, put back by /__control/reset.
struct PortalModes
{
    // The account's allowed_output_formats; ".ts" and ".m3u8" addresses of a
    // format not listed are refused with 403.
    QStringList outputFormats = {QStringLiteral("m3u8"), QStringLiteral("ts")};
    // get_live_streams answers every channel whatever category_id asks for.
    bool ignoreCategory = false;
    // ".ts" addresses answer 302 to a one-use token address.
    bool tokenRedirects = false;
};

struct PortalConfig
{
    PortalModes modes;
    QString user = QStringLiteral("demo");
    QString password = QStringLiteral("demo");
    QString requestLog;
    QString mediaDir;
    QString fontPath;
    // Channels with two audio languages and a subtitle track.
    QStringList multiTrackChannels{QStringLiteral("2")};
};

struct ApiFault
{
    enum Kind { None, Slow, Malformed, Html, Http401, Http503, Http429, Http458, Deep, Trickle, Huge, Gzip };
    Kind kind = None;
    int milliseconds = 0; // slow, trickle
    qint64 amount = 0;    // deep: levels; huge, gzip: bytes
    QString form;         // huge: form; gzip: fill
};

struct ExactAnswer
{
    int status = 200;
    QByteArray contentType; // empty: no Content-Type header
    QByteArray body;
};

class PortalServer : public QObject
{
    Q_OBJECT
public:
    explicit PortalServer(const PortalConfig &config, QObject *parent = nullptr);
    ~PortalServer() override;

    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.serverPort(); }
    QString baseUrl() const;
    void setCatalogue(Catalogue catalogue) { m_catalogue = std::move(catalogue); }

    // "ID:KIND[:ARG]" and "ACTION:KIND[:ARG]"; an empty result means accepted.
    QString addStreamFault(const QString &faultText);
    QString addApiFault(const QString &faultText);
    QString setStreamFault(const QString &streamId, const QString &kind, const QString &arg);
    QString setApiFault(const QString &action, const QString &kind, const QString &arg);

    static constexpr double kHlsSegmentSeconds = 2.0;
    static constexpr int kHlsWindow = 6;         // segments listed in a live playlist
    static constexpr int kTokenLifetimeMs = 30000; // an unused token expires after this

    // Cuts every open .ts connection of `streamId` ("*": of every stream)
    // now, once; new requests are served as before.
    void cutStreams(const QString &streamId);
    // Stops answering for `seconds`: the port is closed (connections are
    // refused) and every open connection dropped; then the portal listens on
    // the same port again.
    void startOutage(double seconds);

private:
    void onNewConnection();
    void handle(HttpConnection *connection, const HttpRequest &request);
    void logRequest(const HttpRequest &request);
    void handleApi(HttpConnection *connection, const HttpRequest &request);
    void answerApi(HttpConnection *connection, const QueryList &params, const QString &action, bool headOnly);
    void handleLive(HttpConnection *connection, const HttpRequest &request, const QList<QByteArray> &segments);
    void handleToken(HttpConnection *connection, const HttpRequest &request, const QList<QByteArray> &segments);
    // The channel, or none after answering the stream's 500/404 fault or an unknown id.
    std::optional<Channel> servableChannel(HttpConnection *connection, const QString &id, bool headOnly);
    void serveTs(HttpConnection *connection, const QString &id, bool headOnly);
    void serveHls(HttpConnection *connection, const QString &id, const QByteArray &rawId, qint64 segment, bool headOnly);
    QByteArray mintToken(const QString &id);
    QString setModes(const QueryList &params);
    void handleLogo(HttpConnection *connection, const HttpRequest &request, const QByteArray &file);
    // get.php, xmltv.php and /playlists/ (playlist_routes.cpp).
    void handlePlaylist(HttpConnection *connection, const HttpRequest &request);
    void handleControl(HttpConnection *connection, const HttpRequest &request, const QByteArray &what);
    StreamFault streamFault(const QString &streamId) const;
    QByteArray loginAnswer() const;
    QByteArray guideAnswer(const QueryList &params) const;
    void listenAgain(int attempt);
    void trickle(HttpConnection *connection, const QByteArray &contentType, const QByteArray &body, int intervalMs);
    bool credentialsMatch(const QString &user, const QString &password) const;

    PortalConfig m_config;
    QTcpServer m_server;
    QFile m_requestLog;
    Catalogue m_catalogue;
    MediaLibrary *m_media;
    LogoMaker m_logos;
    QHash<QString, StreamFault> m_streamFaults; // "*" applies to every stream
    QHash<QString, ApiFault> m_apiFaults;       // by action; "login" without one
    QHash<QString, ExactAnswer> m_exact;        // by action, as for faults
    PortalModes m_modes;
    struct Token
    {
        QString streamId;
        qint64 expiresMs = 0; // on m_clock
    };
    QHash<QByteArray, Token> m_tokens; // unused ones only: a used token is gone
    QHash<QString, QByteArray> m_playlists; // get.php's answer, by extension
    QElapsedTimer m_clock;             // the live HLS timeline and token expiry
    QMultiHash<QString, QPointer<StreamSession>> m_sessions; // open .ts streams by channel
    quint16 m_listenPort = 0;          // the port to come back on after an outage
    bool m_outage = false;
};

} // namespace portal
