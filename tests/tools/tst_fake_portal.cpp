// The local portal's contract as the other tests use it: the provider API
// with exact credentials, the request log, real MPEG-TS streams and faults.
#include "support/test_support.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>
#include <nlohmann/json.hpp>

using orvo::test::FakePortal;
using Json = nlohmann::json;

namespace {
// The account this file's shared portal is started with; the other portals made here keep the demo
// account that streamUrl defaults to.
const QString kUser = QStringLiteral("usuario");
const QString kPassword = QStringLiteral("p a&s+s#ñ"); // each character needs care in a URL

// Percent-encodes every byte outside the unreserved set, so kPassword becomes
// p%20a%26s%2Bs%23%C3%B1, the ñ as its two UTF-8 bytes.
QByteArray enc(const QString &s) { return QUrl::toPercentEncoding(s); }

// status stays 0 when no HTTP status arrives, as on a refused connection or the 20-second
// time-out.
struct Answer
{
    int status = 0;
    QByteArray contentType; // empty when the header is absent
    QByteArray body;
};

Answer get(const QString &url, const QByteArray &userAgent = {}, const QByteArray &referer = {})
{
    // A manager per request and no proxy, so each call stands alone and loopback traffic does not
    // go through a proxy from the environment.
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    // The address is taken as already encoded, so the escapes and raw plus signs of a test row
    // reach the portal as written.
    QNetworkRequest request(QUrl::fromEncoded(url.toUtf8()));
    // Headers are set only when given. Without one the request carries no Referer, which the
    // request log records as empty text.
    if (!userAgent.isEmpty())
        request.setRawHeader("User-Agent", userAgent);
    if (!referer.isEmpty())
        request.setRawHeader("Referer", referer);
    QNetworkReply *reply = nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop ends on the reply or after 20 seconds. On time-out whatever arrived is read, and
    // the status comes out 0.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.contentType = reply->rawHeader("Content-Type");
    a.body = reply->readAll();
    delete reply;
    return a;
}

struct RawAnswer
{
    // head holds the status line and headers without the blank line; with no header end, it holds
    // everything received.
    QByteArray head;
    QByteArray body;
    bool closed = false;
    // Characters 9 to 11 of "HTTP/1.1 200 OK" are 200; an empty head gives 0.
    int status() const { return head.mid(9, 3).toInt(); }
};

// Reads from a plain socket until `enough` body bytes, the close, or `ms`.
RawAnswer rawGet(int port, const QByteArray &path, qsizetype enough, int ms, QTcpSocket *keep = nullptr)
{
    // With keep, the caller's socket is used and stays open after the return, so a stream can go
    // on playing; otherwise the local socket closes when the function ends.
    QTcpSocket own;
    QTcpSocket &s = keep ? *keep : own;
    s.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    RawAnswer a;
    // A failed connect returns an empty answer: status 0 and closed false.
    if (!s.waitForConnected(5000))
        return a;
    // A raw socket is needed because streams carry no Content-Length and do not end, so an HTTP
    // client would wait for the whole body.
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: raw-test\r\n\r\n");
    QByteArray all;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Stops once the body holds enough bytes; passing 1 << 30 makes the read last until the
        // close or the time-out.
        const qsizetype headEnd = all.indexOf("\r\n\r\n");
        if (headEnd >= 0 && all.size() - headEnd - 4 >= enough)
            break;
        // Waits at least a millisecond. When no data comes and the socket is no longer connected,
        // the server closed it, so the rest is drained and closed is set. A time-out with the
        // socket still open just sends the loop back to its time check.
        if (!s.waitForReadyRead(int(std::max<qint64>(1, ms - t.elapsed())))) {
            if (s.state() != QAbstractSocket::ConnectedState) {
                all += s.readAll();
                a.closed = true;
                break;
            }
        }
        all += s.readAll();
    }
    const qsizetype headEnd = all.indexOf("\r\n\r\n");
    a.head = headEnd < 0 ? all : all.left(headEnd);
    // The body is empty when no header end was found.
    a.body = headEnd < 0 ? QByteArray() : all.mid(headEnd + 4);
    return a;
}

// An MPEG transport stream is a run of 188-byte packets that each start with the sync byte 0x47.
// Only whole packets are checked, a trailing part is ignored, and less than one packet fails.
bool isTransportStream(const QByteArray &data)
{
    if (data.size() < 188)
        return false;
    for (qsizetype i = 0; i + 188 <= data.size(); i += 188) {
        if (uchar(data[i]) != 0x47)
            return false;
    }
    return true;
}

// Roughly what one second of the portal's streams weighs.
constexpr double kBytesPerSecond = 900000.0 / 8;

// The 13-bit packet identifier: the low five bits of byte 1 followed by byte 2.
int pidOf(const QByteArray &data, qsizetype at) { return ((uchar(data[at + 1]) & 0x1f) << 8) | uchar(data[at + 2]); }

// Where a run of transport packets breaks: a continuity counter that does
// not follow on, or a video timestamp that goes back. Empty when seamless.
QString seamlessness(const QByteArray &data)
{
    // The last continuity counter seen for each PID.
    QHash<int, int> lastCc;
    qint64 lastVideoPts = -1;
    for (qsizetype at = 0; at + 188 <= data.size(); at += 188) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
        const int pid = pidOf(data, at);
        // Null packets are skipped because their counters carry no meaning.
        if (pid == 0x1FFF)
            continue;
        // The four-bit counter steps only on packets with payload and wraps, so 15 is followed by
        // 0; a packet without payload repeats the counter.
        const bool payload = p[3] & 0x10;
        const int cc = p[3] & 0x0F;
        if (lastCc.contains(pid)) {
            const int expected = payload ? (lastCc[pid] + 1) & 0x0F : lastCc[pid];
            if (cc != expected)
                return QStringLiteral("pid %1 counter %2 after %3 at byte %4").arg(pid).arg(cc).arg(lastCc[pid]).arg(at);
        }
        lastCc[pid] = cc;
        // A video PES start: the PTS must move forward.
        int off = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
        // The payload starts after the 4-byte header, plus the adaptation field when present (its
        // length byte and that many bytes). A PES start needs the unit-start flag, the 00 00 01
        // start code, a video stream id from 0xE0 to 0xEF and the PTS flag, all within the packet.
        if ((p[1] & 0x40) && payload && off + 14 <= 188 && p[off] == 0 && p[off + 1] == 0 && p[off + 2] == 1
            && p[off + 3] >= 0xE0 && p[off + 3] <= 0xEF && (p[off + 7] & 0x80)) {
            // The 33-bit PTS spreads over five bytes after the 9-byte fixed start of the PES
            // header, and the shifts drop its marker bits.
            const uchar *b = p + off + 9;
            const qint64 pts = (qint64((b[0] >> 1) & 0x07) << 30) | (qint64(b[1]) << 22) | (qint64(b[2] >> 1) << 15)
                | (qint64(b[3]) << 7) | qint64(b[4] >> 1);
            // PTS runs at 90 kHz, so 90000 is one second. A jump forward of more than a second, or
            // back by a second or more, counts as a break; smaller steps back pass.
            if (lastVideoPts >= 0 && (pts <= lastVideoPts - 90000 || pts > lastVideoPts + 90000))
                return QStringLiteral("video PTS %1 after %2 at byte %3").arg(pts).arg(lastVideoPts).arg(at);
            lastVideoPts = pts;
        }
    }
    return {};
}

// Segment addresses and the media sequence of a live playlist.
struct Playlist
{
    // sequence stays -1 and targetDuration 0 when their tags are absent.
    qint64 sequence = -1;
    int targetDuration = 0;
    QStringList segments;
    QList<double> durations;
};

// Tag values follow their fixed-length prefixes: #EXTINF:2.000,title gives 2.000, the text between
// the colon and the comma. Every other non-blank line that does not start with # is a segment
// address.
Playlist parsePlaylist(const QByteArray &text)
{
    Playlist out;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("#EXT-X-MEDIA-SEQUENCE:"))
            out.sequence = line.mid(22).toLongLong();
        else if (line.startsWith("#EXT-X-TARGETDURATION:"))
            out.targetDuration = line.mid(22).toInt();
        else if (line.startsWith("#EXTINF:"))
            out.durations.append(line.mid(8, line.indexOf(',') - 8).toDouble());
        else if (!line.isEmpty() && !line.startsWith('#'))
            out.segments.append(QString::fromUtf8(line));
    }
    return out;
}
} // namespace

class TstFakePortal : public QObject
{
    Q_OBJECT

private:
    // One portal for the whole class, started once. cleanup resets it after every test, so faults
    // and modes do not leak into the next one.
    std::unique_ptr<FakePortal> m_portal;
    QString api(const QByteArray &query) const { return m_portal->baseUrl() + QStringLiteral("/player_api.php?") + QString::fromUtf8(query); }
    // Fully encoded credentials for the shared portal's account.
    QByteArray creds() const { return "username=" + enc(kUser) + "&password=" + enc(kPassword); }

private slots:
    void initTestCase()
    {
        // Starts with this file's user and password, so the login rows exercise the encoding of
        // kPassword.
        m_portal = std::make_unique<FakePortal>(QStringList{QStringLiteral("--user"), kUser, QStringLiteral("--password"), kPassword});
        QVERIFY(m_portal->isRunning());
    }
    // Runs after every test function and data row; a failed reset fails that test.
    void cleanup() { QVERIFY(m_portal->control(QStringLiteral("reset"))); }

    void login_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<int>("auth");
        const QByteArray user = "username=" + enc(kUser);
        QTest::newRow("right credentials, fully encoded") << creds() << 1;
        // A raw + stands where kPassword has a +, and the portal reads it as +.
        QTest::newRow("a raw plus is a plus") << user + "&password=p%20a%26s+s%23%C3%B1" << 1;
        QTest::newRow("an encoded plus is a plus") << user + "&password=p%20a%26s%2Bs%23%C3%B1" << 1;
        // The same password with + in place of the space is refused, so the portal does not read +
        // as a space.
        QTest::newRow("plus is not a space") << user + "&password=p+a%26s%2Bs%23%C3%B1" << 0;
        QTest::newRow("wrong password") << user + "&password=demo" << 0;
        QTest::newRow("wrong user") << "username=demo&password=" + enc(kPassword) << 0;
        // An empty query still gets a JSON answer, with auth 0.
        QTest::newRow("no credentials") << QByteArray() << 0;
    }
    void login()
    {
        QFETCH(QByteArray, query);
        QFETCH(int, auth);
        const Answer a = get(api(query));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.contentType, QByteArray("application/json"));
        const Json j = Json::parse(a.body.toStdString());
        QVERIFY(j["user_info"]["auth"].is_number_integer());
        QCOMPARE(j["user_info"]["auth"].get<int>(), auth);
        if (auth == 1) {
            QCOMPARE(QString::fromStdString(j["user_info"]["username"].get<std::string>()), kUser);
            QCOMPARE(j["user_info"]["status"], "Active");
            QVERIFY(j.contains("server_info"));
        } else {
            // A refused login answers exactly this body and nothing more.
            QCOMPARE(a.body, QByteArray(R"({"user_info":{"auth":0}})"));
        }
    }

    void generatedCatalogue()
    {
        // Category ids come back as text, stream ids as numbers.
        const Json cats = Json::parse(get(api(creds() + "&action=get_live_categories")).body.toStdString());
        QCOMPARE(cats.size(), size_t(3));
        QCOMPARE(cats[0]["category_id"], "1"); // text
        QCOMPARE(cats[0]["category_name"], "Noticias");

        const Json all = Json::parse(get(api(creds() + "&action=get_live_streams")).body.toStdString());
        // The generated catalogue has 12 channels in 3 categories, 4 of them in category 2.
        QCOMPARE(all.size(), size_t(12));
        QVERIFY(all[0]["stream_id"].is_number_integer());
        QCOMPARE(all[0]["name"], "Canal 1 Noticias");
        // Icons come in three forms across the channels: a full address on the portal, empty text
        // and null.
        QCOMPARE(QString::fromStdString(all[0]["stream_icon"].get<std::string>()), m_portal->baseUrl() + QStringLiteral("/logos/1.png"));
        QCOMPARE(all[2]["stream_icon"], "");
        QVERIFY(all[6]["stream_icon"].is_null());

        const Json sport = Json::parse(get(api(creds() + "&action=get_live_streams&category_id=2")).body.toStdString());
        QCOMPARE(sport.size(), size_t(4));
        for (const Json &s : sport)
            QCOMPARE(s["category_id"], "2");

        const Answer logo = get(m_portal->baseUrl() + QStringLiteral("/logos/1.png"));
        QCOMPARE(logo.status, 200);
        QCOMPARE(logo.contentType, QByteArray("image/png"));
        // PNG files begin with the byte 0x89 followed by PNG.
        QVERIFY(logo.body.startsWith("\x89PNG"));

        // A wrong password gets the refused-login body even when an action is asked for.
        QCOMPARE(get(api("username=usuario&password=x&action=get_live_streams")).body, QByteArray(R"({"user_info":{"auth":0}})"));
    }

    // The generated guide: listings of a few minutes from the one on now,
    // with Base64 texts, timestamps as text and the portal's wall clock;
    // channel 2 without a guide, 4 with plain titles, 5 unsorted.
    void generatedGuide()
    {
        // Fetches a channel's listings, with an optional limit, and returns the epg_listings
        // array.
        const auto guide = [&](const QByteArray &id, const QByteArray &limit = QByteArray()) {
            const QByteArray query = creds() + "&action=get_short_epg&stream_id=" + id
                + (limit.isEmpty() ? QByteArray() : "&limit=" + limit);
            return Json::parse(get(api(query)).body.toStdString())["epg_listings"];
        };
        // The slot may turn over while the request is in flight: the one on
        // now was on at some moment between these two readings.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const Json one = guide("1");
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        // With no limit, four listings come back, the first being the one on now.
        QCOMPARE(one.size(), std::size_t(4));
        const qint64 start = std::stoll(one[0]["start_timestamp"].get<std::string>());
        const qint64 stop = std::stoll(one[0]["stop_timestamp"].get<std::string>());
        QVERIFY(start <= after && before < stop);
        // Each slot lasts three to six minutes.
        QVERIFY(stop - start >= 180 && stop - start <= 360);
        const QByteArray title = QByteArray::fromBase64(QByteArray::fromStdString(one[0]["title"].get<std::string>()));
        QVERIFY(!title.isEmpty());
        // Re-encoding the decoded title gives the same text, so the title is Base64 and not plain
        // text that happens to decode.
        QCOMPARE(QByteArray::fromStdString(one[0]["title"].get<std::string>()), title.toBase64());
        QCOMPARE(QDateTime::fromString(QString::fromStdString(one[0]["start"].get<std::string>()), "yyyy-MM-dd HH:mm:ss").isValid(), true);
        // The listings follow one another with no gap: each starts where the previous one stopped.
        for (std::size_t i = 1; i < one.size(); ++i)
            QCOMPARE(one[i]["start_timestamp"], one[i - 1]["stop_timestamp"]);

        // limit=2 cuts the list to two.
        QCOMPARE(guide("1", "2").size(), std::size_t(2));
        // Channel 2 and an unknown channel both give an empty list.
        QVERIFY(guide("2").empty());
        QVERIFY(guide("999").empty());
        const Json plain = guide("4");
        // Some titles are one word ("Magazine"), so the description tells plain text apart.
        QVERIFY(QString::fromStdString(plain[0]["description"].get<std::string>()).contains(QStringLiteral(" en ")));
        const Json unsorted = guide("5");
        // Channel 5's first listing starts after its second.
        QVERIFY(std::stoll(unsorted[0]["start_timestamp"].get<std::string>())
                > std::stoll(unsorted[1]["start_timestamp"].get<std::string>()));
    }

    void channelsFileServedAsWritten()
    {
        // Mixed id types, an extra field, a null and a non-object element: the portal must pass
        // them through untouched.
        const QByteArray streams =
            R"([{"stream_id":"101","name":"Uno","category_id":5,"stream_icon":null,"rating":1.0},)"
            R"({"stream_id":102,"name":"Dos","category_id":"6","stream_icon":"http://x/y.png"},7])";
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(R"({"categories":[{"category_id":5,"category_name":"Cinco"}],"streams":)" + streams + "}");
        file.close();
        // A portal of its own, with the default account.
        FakePortal portal({QStringLiteral("--channels"), file.fileName()});
        QVERIFY(portal.isRunning());
        const QString api = portal.baseUrl() + QStringLiteral("/player_api.php?username=demo&password=demo");
        // The streams array comes back byte for byte as written.
        QCOMPARE(get(api + QStringLiteral("&action=get_live_streams")).body, streams);
        // Filtering by category 5 keeps only the element whose category is 5; the element 7 and
        // the one in category 6 drop out.
        QCOMPARE(get(api + QStringLiteral("&action=get_live_streams&category_id=5")).body,
                 QByteArray(R"([{"stream_id":"101","name":"Uno","category_id":5,"stream_icon":null,"rating":1.0}])"));
        QCOMPARE(get(api + QStringLiteral("&action=get_live_categories")).body,
                 QByteArray(R"([{"category_id":5,"category_name":"Cinco"}])"));
    }

    void requestLogLine()
    {
        const QByteArray query = creds() + "&action=get_live_categories";
        get(api(query), "OrvoTest/1.0 (X11)", "http://orvo.example/demo");
        // The request just sent is the last line of the log.
        const QStringList lines = m_portal->requestLog();
        QVERIFY(!lines.isEmpty());
        const Json line = Json::parse(lines.last().toStdString());
        QCOMPARE(line["method"], "GET");
        QCOMPARE(line["path"], "/player_api.php");
        // The query is logged in its encoded form, byte for byte.
        QCOMPARE(QByteArray::fromStdString(line["query"].get<std::string>()), query);
        QCOMPARE(line["user_agent"], "OrvoTest/1.0 (X11)");
        QCOMPARE(line["referer"], "http://orvo.example/demo");
        get(api(query));
        // A request without a Referer is logged with empty text.
        QCOMPARE(Json::parse(m_portal->requestLog().last().toStdString())["referer"], "");
    }

    // The catalogue as an M3U playlist and the guide as XMLTV, for the
    // account only; the static quirks playlist and its gzip guide.
    void playlistsAndGuide()
    {
        const QString base = m_portal->baseUrl();
        // output selects the extension of the stream addresses in the playlist.
        const QString getPhp = base + QStringLiteral("/get.php?") + QString::fromUtf8(creds()) + QStringLiteral("&type=m3u_plus&output=");
        const Answer ts = get(getPhp + QStringLiteral("ts"));
        QCOMPARE(ts.status, 200);
        QCOMPARE(ts.contentType, QByteArray("audio/x-mpegurl"));
        const QByteArray guideUrl = base.toUtf8() + "/xmltv.php?" + creds();
        // The playlist header names the XMLTV guide twice, under both attributes, with the same
        // credentials.
        QVERIFY(ts.body.startsWith("#EXTM3U url-tvg=\"" + guideUrl + "\" x-tvg-url=\"" + guideUrl + "\"\n"));
        const QByteArray live = base.toUtf8() + "/live/" + enc(kUser) + '/' + enc(kPassword) + '/';
        QVERIFY(ts.body.contains("\n#EXTINF:-1 tvg-id=\"canal1.es\" tvg-name=\"Canal 1 Noticias\" tvg-logo=\"" + base.toUtf8()
                                 + "/logos/1.png\" group-title=\"Noticias\",Canal 1 Noticias\n" + live + "1.ts\n"));
        // One entry per channel.
        QCOMPARE(ts.body.count("#EXTINF:"), 12);
        // With output=m3u8 the addresses end in .m3u8.
        QVERIFY(get(getPhp + QStringLiteral("m3u8")).body.contains(live + "12.m3u8\n"));
        // Wrong credentials give 401, and an unknown type gives 400.
        QCOMPARE(get(base + QStringLiteral("/get.php?username=usuario&password=x&type=m3u_plus")).status, 401);
        QCOMPARE(get(base + QStringLiteral("/get.php?") + QString::fromUtf8(creds()) + QStringLiteral("&type=enigma22_script")).status, 400);

        // The guide: every channel, and the programmes get_short_epg tells.
        const Answer guide = get(QString::fromUtf8(guideUrl)); // gzip on the wire, as the client accepts it
        QCOMPARE(guide.status, 200);
        QVERIFY(guide.body.startsWith("<?xml"));
        // One channel element per channel.
        QCOMPARE(guide.body.count("<channel id="), 12);
        const Json shortEpg = Json::parse(get(api(creds() + "&action=get_short_epg&stream_id=1&limit=1")).body.toStdString());
        const qint64 start = std::stoll(shortEpg["epg_listings"][0]["start_timestamp"].get<std::string>());
        const QByteArray title = QByteArray::fromBase64(QByteArray::fromStdString(shortEpg["epg_listings"][0]["title"].get<std::string>()));
        // The XMLTV start attribute begins with the slot's local time in Madrid, formatted
        // yyyyMMddHHmmss.
        const QByteArray startText = QDateTime::fromSecsSinceEpoch(start, QTimeZone("Europe/Madrid")).toString("yyyyMMddHHmmss").toLatin1();
        const qsizetype at = guide.body.indexOf("<programme start=\"" + startText);
        QVERIFY(at > 0);
        // The programme's channel and its title, HTML-escaped as XML text, follow within 300 bytes
        // of its start attribute.
        QVERIFY(guide.body.mid(at, 300).contains("channel=\"canal1.es\">\n    <title lang=\"es\">" + QString::fromUtf8(title).toHtmlEscaped().toUtf8() + "</title>"));
        QCOMPARE(get(base + QStringLiteral("/xmltv.php?username=usuario&password=x")).status, 401);

        const Answer quirks = get(base + QStringLiteral("/playlists/quirks.m3u"));
        QCOMPARE(quirks.status, 200);
        // The quirks playlist opens with a UTF-8 byte order mark and uses CRLF line ends.
        QVERIFY(quirks.body.startsWith("\xEF\xBB\xBF#EXTM3U url-tvg=\"guide.xml.gz\"\r\n"));
        // The VLC options for user agent and referrer come right before the address they apply to.
        QVERIFY(quirks.body.contains("#EXTVLCOPT:http-user-agent=OrvoDemo/1.0\r\n#EXTVLCOPT:http-referrer=http://orvo.example/demo\r\n"
                                     + live + "1.ts\r\n"));
        const Answer quirksGuide = get(base + QStringLiteral("/playlists/guide.xml.gz"));
        QCOMPARE(quirksGuide.contentType, QByteArray("application/gzip"));
        // gzip data begins with the bytes 1f 8b.
        QVERIFY(quirksGuide.body.startsWith("\x1f\x8b"));
    }

    void streamIsMpegTs()
    {
        // The first request may encode the clip, later ones read the cache.
        const QByteArray path = QUrl(m_portal->streamUrl(QStringLiteral("1"), kUser, kPassword)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        // Only the path and query go into the raw request, without scheme and host. Up to 60 s are
        // allowed because the first request may encode the clip; 200 packets are enough.
        const RawAnswer a = rawGet(m_portal->port(), path, 188 * 200, 60000);
        QCOMPARE(a.status(), 200);
        QVERIFY2(a.head.contains("Content-Type: video/mp2t"), a.head.constData());
        // No Content-Length, since the stream is open-ended.
        QVERIFY(!a.head.contains("Content-Length"));
        QVERIFY(a.body.size() >= 188 * 200);
        // Trimmed to whole packets, since the read may stop partway through one.
        QVERIFY(isTransportStream(a.body.left(a.body.size() / 188 * 188)));

        // Wrong credentials and unknown channels are both 404.
        QCOMPARE(get(m_portal->streamUrl(QStringLiteral("1"), kUser, QStringLiteral("demo"))).status, 404);
        // The unknown channel 999 and an unknown path also give 404.
        QCOMPARE(get(m_portal->streamUrl(QStringLiteral("999"), kUser, kPassword)).status, 404);
        QCOMPARE(get(m_portal->baseUrl() + QStringLiteral("/nothing/here")).status, 404);
    }

    void streamFaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("arg");
        // kind and arg go straight into the fault control request; for cut and stall, arg is in
        // seconds.
        QTest::newRow("500") << "500" << "";
        QTest::newRow("404") << "404" << "";
        QTest::newRow("refuse") << "refuse" << "";
        QTest::newRow("cut after 2 s") << "cut" << "2";
        QTest::newRow("stall after 1 s") << "stall" << "1";
    }
    void streamFaults()
    {
        QFETCH(QString, kind);
        QFETCH(QString, arg);
        // The fault applies to stream 1 only and lasts until cleanup resets the portal.
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=1&kind=%1&arg=%2").arg(kind, arg)));
        const QByteArray path = QUrl(m_portal->streamUrl(QStringLiteral("1"), kUser, kPassword)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        QTcpSocket socket;
        QElapsedTimer t;
        t.start();
        // 1 << 30 bytes is never reached, so each read ends on the close or the time-out. A stall
        // gets 2.5 s, long enough to see one second of data and then silence.
        const RawAnswer a = rawGet(m_portal->port(), path, 1 << 30, kind == QLatin1String("stall") ? 2500 : 10000, &socket);
        if (kind == QLatin1String("500") || kind == QLatin1String("404")) {
            // The error kinds answer with their status and an HTML page.
            QCOMPARE(a.status(), kind.toInt());
            QVERIFY(a.head.contains("text/html"));
            QVERIFY(a.body.contains("<html>"));
        } else if (kind == QLatin1String("refuse")) {
            // refuse closes the connection without sending a head.
            QVERIFY(a.closed);
            QVERIFY(a.head.isEmpty());
        } else if (kind == QLatin1String("cut")) {
            QCOMPARE(a.status(), 200);
            QVERIFY(a.closed);
            QVERIFY(t.elapsed() >= 800); // one second burst, then one in real time
            // Between 1.6 and 2.4 seconds' worth of bytes, 20% either side of two seconds.
            QVERIFY2(a.body.size() > 1.6 * kBytesPerSecond && a.body.size() < 2.4 * kBytesPerSecond, QByteArray::number(a.body.size()).constData());
            QVERIFY(isTransportStream(a.body));
        } else {
            QCOMPARE(a.status(), 200);
            QVERIFY(!a.closed); // still open, silent
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
            // About one second's worth of data, within 20%, before the silence.
            QVERIFY2(a.body.size() > 0.8 * kBytesPerSecond && a.body.size() < 1.2 * kBytesPerSecond, QByteArray::number(a.body.size()).constData());
        }
    }

    // A provider's refusals answer new requests; a stream already playing
    // goes on (the limit let it in).
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("words");
        // kind names the refusal; the limit kind answers 403 with its own words.
        QTest::newRow("458") << "458" << 458 << QByteArray("Max connections reached");
        QTest::newRow("429") << "429" << 429 << QByteArray("Too many requests");
        QTest::newRow("403") << "403" << 403 << QByteArray("forbidden");
        QTest::newRow("401") << "401" << 401 << QByteArray("Authentication required");
        QTest::newRow("limit") << "limit" << 403 << QByteArray("Maximum connections reached");
    }
    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, words);
        const QByteArray path = QUrl(m_portal->streamUrl(QStringLiteral("1"), kUser, kPassword)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        QTcpSocket playing;
        // An open stream comes first, kept playing on its own socket.
        QCOMPARE(rawGet(m_portal->port(), path, 188 * 10, 10000, &playing).status(), 200);
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=1&kind=") + kind));
        // The same channel asked for again is refused with the expected status and words.
        const RawAnswer refused = rawGet(m_portal->port(), path, 1 << 30, 10000);
        QCOMPARE(refused.status(), status);
        QVERIFY2(refused.body.contains(words), refused.body.constData());
        // The refusal body carries no stream.
        QVERIFY(!refused.body.contains("mp2t"));
        // Other channels play; the open one still receives.
        QCOMPARE(rawGet(m_portal->port(), QByteArray(path).replace("/1.ts", "/2.ts"), 188 * 10, 10000).status(), 200);
        // Drops the buffered data, so the wait below shows that new data still arrives.
        playing.readAll();
        QVERIFY(playing.waitForReadyRead(3000));
        QCOMPARE(playing.state(), QAbstractSocket::ConnectedState);
        // kind=none clears the fault, and the channel plays again.
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=1&kind=none")));
        QCOMPARE(rawGet(m_portal->port(), path, 188, 10000).status(), 200);
    }

    void oneShotCutEndsOpenStreamsOnce()
    {
        const QByteArray path = QUrl(m_portal->streamUrl(QStringLiteral("3"), kUser, kPassword)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        QTcpSocket first, other;
        QCOMPARE(rawGet(m_portal->port(), path, 188 * 10, 10000, &first).status(), 200);
        QCOMPARE(rawGet(m_portal->port(), QByteArray(path).replace("/3.ts", "/4.ts"), 188 * 10, 10000, &other).status(), 200);
        // A one-off cut of stream 3 closes its open connection within 3 s while stream 4 stays
        // connected.
        QVERIFY(m_portal->control(QStringLiteral("cut?stream=3")));
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(other.state(), QAbstractSocket::ConnectedState);
        // The next request of the same stream plays on.
        QTcpSocket again;
        QCOMPARE(rawGet(m_portal->port(), path, 188 * 10, 10000, &again).status(), 200);
        QTest::qWait(300);
        // Still connected 300 ms later: the cut ended only the connection that was open when it
        // was sent.
        QCOMPARE(again.state(), QAbstractSocket::ConnectedState);
        // cut without a stream is refused.
        QVERIFY(!m_portal->control(QStringLiteral("cut")));
    }

    // The portal goes away (refused, open streams dropped) and comes back on
    // the same port. A portal of its own: the shared one must stay up.
    void outageThenBackOnTheSamePort()
    {
        // Uses the default account; the outage here must not touch the shared portal.
        FakePortal portal;
        QVERIFY(portal.isRunning());
        const QByteArray path = QUrl(portal.streamUrl(QStringLiteral("1"))).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        QTcpSocket playing;
        QCOMPARE(rawGet(portal.port(), path, 188 * 10, 10000, &playing).status(), 200);
        QElapsedTimer t;
        t.start();
        // Open streams drop within a second, and new connections are refused during the outage.
        QVERIFY(portal.control(QStringLiteral("outage?seconds=1.5")));
        QTRY_COMPARE_WITH_TIMEOUT(playing.state(), QAbstractSocket::UnconnectedState, 1000);
        QTcpSocket refused;
        refused.connectToHost(QStringLiteral("127.0.0.1"), quint16(portal.port()));
        // Passes whether the connect fails or ends up not connected.
        QVERIFY(!refused.waitForConnected(1000) || refused.state() != QAbstractSocket::ConnectedState);
        // The refusal was seen inside the 1.5 s outage.
        QVERIFY(t.elapsed() < 1500);
        // Retries for up to 5 s until a new request plays.
        QTRY_VERIFY_WITH_TIMEOUT(rawGet(portal.port(), path, 188, 2000).status() == 200, 5000);
        // The portal answered again only after the 1.5 s had passed.
        QVERIFY(t.elapsed() >= 1500);
        // Zero and non-numeric durations are refused.
        QVERIFY(!portal.control(QStringLiteral("outage?seconds=0")));
        QVERIFY(!portal.control(QStringLiteral("outage?seconds=x")));
    }

    void failingStreamDropsOpenConnection()
    {
        const QByteArray path = QUrl(m_portal->streamUrl(QStringLiteral("1"), kUser, kPassword)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        QTcpSocket socket;
        QCOMPARE(rawGet(m_portal->port(), path, 188 * 10, 60000, &socket).status(), 200);
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=1&kind=500")));
        // Setting a fault while stream 1 plays closes its connection within 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 3000);
        // The portal carries on after clients vanish mid-stream.
        QCOMPARE(get(api(creds())).status, 200);
    }

    void apiFaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("validJson");
        // kind, then the status, Content-Type and JSON validity expected of the faulted action.
        QTest::newRow("malformed") << "malformed" << 200 << QByteArray("application/json") << false;
        QTest::newRow("html") << "html" << 200 << QByteArray("text/html; charset=utf-8") << false;
        QTest::newRow("401") << "401" << 401 << QByteArray("application/json") << true;
        QTest::newRow("503") << "503" << 503 << QByteArray("text/html; charset=utf-8") << false;
        QTest::newRow("slow") << "slow" << 200 << QByteArray("application/json") << true;
        QTest::newRow("429") << "429" << 429 << QByteArray("text/html; charset=utf-8") << false;
        QTest::newRow("458") << "458" << 458 << QByteArray("text/html; charset=utf-8") << false;
    }
    void apiFaults()
    {
        QFETCH(QString, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, validJson);
        const bool slow = kind == QLatin1String("slow");
        // The fault hits get_live_categories only. slow waits 400 ms; the other kinds take no
        // argument.
        QVERIFY(m_portal->control(QStringLiteral("api?action=get_live_categories&kind=%1&arg=%2").arg(kind, slow ? QStringLiteral("400") : QString())));
        QElapsedTimer t;
        t.start();
        const Answer a = get(api(creds() + "&action=get_live_categories"));
        QCOMPARE(a.status, status);
        QCOMPARE(a.contentType, contentType);
        // Json::accept checks that the body parses, without throwing.
        QCOMPARE(Json::accept(a.body.toStdString()), validJson);
        // The delay holds: at least 400 ms pass before the answer.
        if (slow)
            QVERIFY(t.elapsed() >= 400);
        // A 401 answer has this exact body.
        if (status == 401)
            QCOMPARE(a.body, QByteArray(R"({"error":"unauthorized"})"));
        // Other actions are untouched.
        QCOMPARE(Json::parse(get(api(creds())).body.toStdString())["user_info"]["auth"], 1);
    }

    void startupFaults()
    {
        // Faults given at start: stream 2 answers 500, and login, a request with no action,
        // answers 401.
        FakePortal portal({QStringLiteral("--fault"), QStringLiteral("2:500"), QStringLiteral("--api-fault"), QStringLiteral("login:401")});
        QVERIFY(portal.isRunning());
        QCOMPARE(get(portal.streamUrl(QStringLiteral("2"))).status, 500);
        QCOMPARE(get(portal.baseUrl() + QStringLiteral("/player_api.php?username=demo&password=demo")).status, 401);
        // Actions other than login are unaffected.
        QCOMPARE(get(portal.baseUrl() + QStringLiteral("/player_api.php?username=demo&password=demo&action=get_live_categories")).status, 200);
    }

    // Any account that lists m3u8 may play a live HLS playlist of short
    // segments; an account without "ts" is refused its ".ts" addresses.
    void outputFormatsAndHls()
    {
        // Channel 3 plays the plain clip (channel 2 carries a second sound
        // and subtitles at a higher rate).
        const QString live = m_portal->baseUrl() + QStringLiteral("/live/") + QString::fromLatin1(enc(kUser)) + u'/'
            + QString::fromLatin1(enc(kPassword)) + QStringLiteral("/3");
        // By default the account lists both formats.
        Json login = Json::parse(get(api(creds())).body.toStdString());
        QCOMPARE(login["user_info"]["allowed_output_formats"], Json::array({"m3u8", "ts"}));

        Answer a = get(live + QStringLiteral(".m3u8"));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.contentType, QByteArray("application/vnd.apple.mpegurl"));
        QVERIFY(a.body.startsWith("#EXTM3U\n"));
        const Playlist list = parsePlaylist(a.body);
        // The live playlist holds six 2-second segments, named relative to it as 3/N.ts.
        QCOMPARE(list.segments.size(), 6);
        QCOMPARE(list.targetDuration, 2);
        QVERIFY(list.sequence >= 24); // on the air for a minute already
        for (int i = 0; i < list.segments.size(); ++i) {
            QCOMPARE(list.segments[i], QStringLiteral("3/%1.ts").arg(list.sequence + i));
            // Each duration is within 0.05 s of 2.
            QVERIFY(qAbs(list.durations[i] - 2.0) < 0.05);
        }

        // Segments start with the tables, play on from one to the next and
        // across the end of the clip (8 segments of 2 s make one pass).
        QByteArray run;
        // Goes back to the start of the current 8-segment pass and on to its sixth segment, so six
        // segments cross into the next pass. Sequence 30 gives a first of 29, and 29 to 34 run
        // over the join between 31 and 32.
        const qint64 first = list.sequence - list.sequence % 8 + 5;
        for (qint64 n = first; n < first + 6; ++n) {
            const Answer segment = get(live + QStringLiteral("/%1.ts").arg(n));
            QCOMPARE(segment.status, 200);
            QCOMPARE(segment.contentType, QByteArray("video/mp2t"));
            QVERIFY(isTransportStream(segment.body));
            // The tables come first (the service table opens the clip).
            QVERIFY2(pidOf(segment.body, 0) == 0 || (n % 8 == 0 && pidOf(segment.body, 0) == 0x11), qPrintable(QString::number(n)));
            // About two seconds' worth of bytes, within 10%.
            QVERIFY2(segment.body.size() > 1.8 * kBytesPerSecond && segment.body.size() < 2.2 * kBytesPerSecond,
                     QByteArray::number(segment.body.size()).constData());
            // The same segment is the same bytes whenever it is asked for.
            if (n == first)
                QCOMPARE(get(live + QStringLiteral("/%1.ts").arg(n)).body, segment.body);
            run += segment.body;
        }
        // Checks counters and video timestamps across the joins between the six segments.
        const QString seam = seamlessness(run);
        QVERIFY2(seam.isEmpty(), qPrintable(seam));
        // A segment name that is not a number gives 404.
        QCOMPARE(get(live + QStringLiteral("/x.ts")).status, 404);

        // An HLS-only account.
        QVERIFY(m_portal->control(QStringLiteral("mode?output_formats=m3u8")));
        login = Json::parse(get(api(creds())).body.toStdString());
        QCOMPARE(login["user_info"]["allowed_output_formats"], Json::array({"m3u8"}));
        // With only m3u8 allowed, the .ts address answers 403 with HTML.
        a = get(live + QStringLiteral(".ts"));
        QCOMPARE(a.status, 403);
        QVERIFY(a.contentType.startsWith("text/html"));
        QCOMPARE(get(live + QStringLiteral(".m3u8")).status, 200);
        // Credentials and faults hold for playlists as for streams.
        QCOMPARE(get(m_portal->baseUrl() + QStringLiteral("/live/") + QString::fromLatin1(enc(kUser)) + QStringLiteral("/demo/3.m3u8")).status, 404);
        // A stream fault affects the playlist and its segments alike.
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=3&kind=500")));
        QCOMPARE(get(live + QStringLiteral(".m3u8")).status, 500);
        QCOMPARE(get(live + QStringLiteral("/%1.ts").arg(first)).status, 500);

        // A transport-stream-only account, then reset puts the start modes back.
        QVERIFY(m_portal->control(QStringLiteral("mode?output_formats=ts")));
        // With only ts allowed, the playlist is refused.
        QCOMPARE(get(live + QStringLiteral(".m3u8")).status, 403);
        QVERIFY(m_portal->control(QStringLiteral("reset")));
        QCOMPARE(get(live + QStringLiteral(".m3u8")).status, 200);
    }

    void ignoredCategory()
    {
        QVERIFY(m_portal->control(QStringLiteral("mode?ignore_category=1")));
        const Json all = Json::parse(get(api(creds() + "&action=get_live_streams&category_id=2")).body.toStdString());
        // With the category filter ignored, every channel comes back.
        QCOMPARE(all.size(), size_t(12));
        QCOMPARE(all[0]["category_id"], "1"); // each still says where it belongs
        QVERIFY(m_portal->control(QStringLiteral("mode?ignore_category=0")));
        QCOMPARE(Json::parse(get(api(creds() + "&action=get_live_streams&category_id=2")).body.toStdString()).size(), size_t(4));
        // Only 0 and 1 are accepted.
        QVERIFY(!m_portal->control(QStringLiteral("mode?ignore_category=yes")));
    }

    // A stream address answers 302 to a token address that serves the
    // stream once and answers 403 ever after.
    void tokenRedirects()
    {
        QVERIFY(m_portal->control(QStringLiteral("mode?token_redirects=1")));
        const QByteArray path = QUrl(m_portal->streamUrl(QStringLiteral("1"), kUser, kPassword)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        // Reads the Location header, or gives an empty URL when there is none.
        const auto location = [](const RawAnswer &a) {
            for (const QByteArray &line : a.head.split('\n')) {
                if (line.startsWith("Location: "))
                    return QUrl(QString::fromUtf8(line.mid(10).trimmed()));
            }
            return QUrl();
        };
        // 1 << 30 makes the read last until the close or five seconds, since a redirect carries no
        // stream to wait for.
        const RawAnswer first = rawGet(m_portal->port(), path, 1 << 30, 5000);
        QCOMPARE(first.status(), 302);
        const QUrl token = location(first);
        QCOMPARE(token.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(token.port(), m_portal->port());
        QVERIFY2(token.path().startsWith(QStringLiteral("/token/")) && token.path().endsWith(QStringLiteral("/1.ts")), qPrintable(token.toString()));
        // The token address does not carry the encoded password.
        QVERIFY(!token.toString().contains(QString::fromLatin1(enc(kPassword))));

        // The path is kept encoded, as it goes into the raw request.
        const QByteArray tokenPath = token.path(QUrl::FullyEncoded).toUtf8();
        const RawAnswer stream = rawGet(m_portal->port(), tokenPath, 188 * 100, 60000);
        QCOMPARE(stream.status(), 200);
        QVERIFY(isTransportStream(stream.body.left(188 * 100)));
        // A used token and an unknown one both answer 403.
        QCOMPARE(rawGet(m_portal->port(), tokenPath, 1 << 30, 5000).status(), 403);
        QCOMPARE(rawGet(m_portal->port(), "/token/0000000000000000/1.ts", 1 << 30, 5000).status(), 403);

        // Every visit to the portal's own address gets a fresh token.
        const QUrl again = location(rawGet(m_portal->port(), path, 1 << 30, 5000));
        // A second visit yields a different token.
        QVERIFY(again.isValid() && again != token);
        // A token is for its channel only.
        const QByteArray other = again.path(QUrl::FullyEncoded).toUtf8().replace("/1.ts", "/2.ts");
        // Swapping the channel in a fresh token's address gives 403.
        QCOMPARE(rawGet(m_portal->port(), other, 1 << 30, 5000).status(), 403);
    }

    void modesFromTheCommandLine()
    {
        // Modes given at start: HLS only, the category filter ignored, and token redirects.
        FakePortal portal({QStringLiteral("--output-formats"), QStringLiteral("m3u8"), QStringLiteral("--ignore-category"),
                           QStringLiteral("--token-redirects")});
        QVERIFY(portal.isRunning());
        const QString api = portal.baseUrl() + QStringLiteral("/player_api.php?username=demo&password=demo");
        QCOMPARE(Json::parse(get(api).body.toStdString())["user_info"]["allowed_output_formats"], Json::array({"m3u8"}));
        QCOMPARE(Json::parse(get(api + QStringLiteral("&action=get_live_streams&category_id=1")).body.toStdString()).size(), size_t(12));
        // While only m3u8 is allowed, the .ts address gets 403, not a redirect.
        QCOMPARE(get(portal.streamUrl(QStringLiteral("1"))).status, 403);
        QVERIFY(portal.control(QStringLiteral("mode?output_formats=m3u8,ts")));
        const QByteArray path = QUrl(portal.streamUrl(QStringLiteral("1"))).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        // With ts allowed too, the redirect mode shows as 302.
        QCOMPARE(rawGet(portal.port(), path, 1 << 30, 5000).status(), 302);
        // Reset goes back to the modes the portal was started with.
        QVERIFY(portal.control(QStringLiteral("reset")));
        // After reset, .ts is refused again as at start, rather than allowed as in the defaults.
        QCOMPARE(get(portal.streamUrl(QStringLiteral("1"))).status, 403);
    }

    void exactAnswers()
    {
        const QByteArray body = R"({"user_info":{"auth":1.0}})";
        // A fixed answer replaces login for any credentials: nobody/x gets the body verbatim, 1.0
        // included.
        QVERIFY(m_portal->respond(QStringLiteral("login"), 200, QStringLiteral("application/json"), body));
        Answer a = get(api("username=nobody&password=x"));
        QCOMPARE(a.status, 200);
        QCOMPARE(a.contentType, QByteArray("application/json"));
        QCOMPARE(a.body, body);

        QVERIFY(m_portal->respond(QStringLiteral("login"), 404, QString(), "plain words"));
        a = get(api(creds()));
        QCOMPARE(a.status, 404);
        // An empty type sends no Content-Type header.
        QVERIFY(a.contentType.isEmpty());
        QCOMPARE(a.body, QByteArray("plain words"));

        // Once cleared, login answers normally again.
        QVERIFY(m_portal->clearRespond(QStringLiteral("login")));
        QCOMPARE(Json::parse(get(api(creds())).body.toStdString())["user_info"]["auth"], 1);
        // An unknown api fault kind is refused.
        QVERIFY(!m_portal->control(QStringLiteral("api?action=login&kind=bogus")));
    }
};

// No GUI is needed: a core application provides the event loop that the sockets and network
// replies run on.
QTEST_GUILESS_MAIN(TstFakePortal)
#include "tst_fake_portal.moc"
