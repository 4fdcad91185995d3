// The player screen's state with the real pieces: libmpv drawing into a real
// window (run under xvfb-run), real MPEG-TS from the local portal, real time,
// and our HTTP client asking the portal why a stream failed.
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/preferences_store.h"
#include "core/platform/reachability_watcher.h"
#include "core/providers/platform_providers.h"
#include "portal/portal_providers.h"
#include "portal/stream/stream_diagnostics.h"
#include "portal/session/session_keys.h"
#include "features/player/data/mpv_player.h"
#include "features/player/data/mpv_video_item.h"
#include "features/player/presentation/screens/player_screen/player_screen_state.h"
#include "support/log_guard.h"
#include "support/player_log_lines.h"
#include "support/test_scope.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <clocale>
#include <memory>

using namespace orvo;
using namespace orvo::test;

namespace {

// One player screen on the portal's channels "1".."6", its video item in a
// shown window; the screen's timers run in real time unless `manualTime`.
// `formats` is the account's allowed output formats as login stored them.
struct LiveScreen {
    LiveScreen(const QString &server, int index, bool manualTime = false, const QStringList &formats = {})
        : scope(server, manualTime ? TestScope::Clock::Manual : TestScope::Clock::Real)
    {
        if (!formats.isEmpty()) {
            nlohmann::json list = nlohmann::json::array();
            for (const QString &format : formats)
                list.push_back(format.toStdString());
            scope.prefs->setRaw(QLatin1String(keys::kAuthAllowedOutputFormats), list);
        }
        // No sound device here: audio goes nowhere instead of failing.
        scope.useSilentMpvPlayers();
        // The portal is asked about failures as the application asks it.
        diagnostics = makeStreamDiagnostics(scope.read(httpClientProvider), *scope.prefs,
                                            scope.read(secretProtectionProvider));
        scope.use(streamDiagnosticsProvider, *diagnostics);
        window = std::make_unique<QQuickWindow>();
        window->resize(640, 360);
        item = new MpvVideoItem(window->contentItem());
        item->setSize(QSizeF(640, 360));
        window->show();
        list = TestScope::channels(6);
        state = std::make_unique<PlayerScreenState>();
        scope.install(*state);
        QObject::connect(state.get(), &PlayerScreenState::playerChanged, item,
                         [this] { item->setPlayer(state->player()); });
        state->start(TestScope::args(list[index], list));
    }
    ~LiveScreen()
    {
        state.reset();
        window.reset();
    }
    MpvPlayer *player() const { return qobject_cast<MpvPlayer *>(scope.created.value(0).data()); }
    bool playing(const QString &url)
    {
        // On the manual clock, what the screen defers to its next turn runs
        // only when asked to: ask on every look.
        scope.scheduler.runPending();
        MpvPlayer *p = player();
        return p && p->isPlaying() && p->playlist().value(0) == url;
    }
    // On the manual clock: the screen's time runs about ten times faster
    // than real time, while the stream, the portal and libmpv run in real
    // time, until `done` holds or `realMs` have passed.
    bool runClockUntil(const std::function<bool()> &done, int realMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > realMs)
                return false;
            scope.scheduler.advance(100);
            QTest::qWait(10);
        }
        return true;
    }

    TestScope scope;
    std::unique_ptr<StreamDiagnostics> diagnostics;
    std::unique_ptr<QQuickWindow> window;
    MpvVideoItem *item = nullptr;
    LiveStreamList list;
    std::unique_ptr<PlayerScreenState> state;
};

} // namespace

class PlayerIntegrationTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakePortal> m_portal;
    PasswordFreeLog m_log{TestScope::kPassword};
    qsizetype m_firstRequest = 0; // the portal's requests of the running test come after this

    QStringList lines() const { return m_log->lines(); }
    // Milliseconds until `line` is logged (-1: not within `timeoutMs`).
    qint64 waitForLine(const QString &line, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (lines().contains(line))
                return clock.elapsed();
            QTest::qWait(10);
        }
        return -1;
    }
    QList<QJsonObject> streamRequests(const QString &streamId) const
    {
        return requests([&](const QString &path) { return path.endsWith(QStringLiteral("/") + streamId + ".ts"); });
    }
    QList<QJsonObject> requests(const std::function<bool(const QString &path)> &wanted) const
    {
        QList<QJsonObject> out;
        for (const QString &line : m_portal->requestLog().mid(m_firstRequest)) {
            const QJsonObject request = QJsonDocument::fromJson(line.toUtf8()).object();
            if (wanted(request.value(QStringLiteral("path")).toString()))
                out.append(request);
        }
        return out;
    }
    static QString path(const QJsonObject &request) { return request.value(QStringLiteral("path")).toString(); }

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        std::setlocale(LC_NUMERIC, "C");
        QVERIFY(initializeMediaEngine());
        m_portal = std::make_unique<FakePortal>(QStringList{
            "--user", TestScope::kUser, "--password", TestScope::kPassword, "--generate", "6"});
        QVERIFY(m_portal->isRunning());
    }
    void init()
    {
        m_log.start();
        m_firstRequest = m_portal->requestLog().size();
    }
    void cleanup()
    {
        m_log.finish();
        // A failed test must not leave its faults or modes to the next one.
        QVERIFY(m_portal->control(QStringLiteral("reset")));
    }

    void aChannelPlaysWithTheStreamHeader()
    {
        LiveScreen s(m_portal->baseUrl(), 0);
        const QString url = s.scope.url(QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(url), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(s.item->framesRendered() > 0, 15000);
        QVERIFY(lines().contains(QStringLiteral("🍏 URL FINAL ENVIADA AL PLAYER: ") + maskSecrets(url)));
        const QList<QJsonObject> requests = streamRequests(QStringLiteral("1"));
        QVERIFY(!requests.isEmpty());
        for (const QJsonObject &r : requests)
            QCOMPARE(r.value(QStringLiteral("user_agent")).toString(), QStringLiteral("IPTVSmartersPro"));
    }

    void aCutStreamIsReopenedTwoSecondsLater()
    {
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=2&kind=cut&arg=3")));
        LiveScreen s(m_portal->baseUrl(), 1, true);
        const QString url = s.scope.url(QStringLiteral("2"));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(url), 10000);
        QVERIFY2(waitForLine(player_lines::kCut, 15000) >= 0, "the cut was never noticed");
        // One reconnect is enough here; the next connection is not cut.
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=2&kind=none")));
        s.scope.scheduler.advance(1999);
        QVERIFY(!lines().contains(player_lines::kSameChannel));
        s.scope.scheduler.advance(1);
        QVERIFY(lines().contains(player_lines::kSameChannel));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(url), 10000);
        QCOMPARE(s.scope.created.size(), 1);
        QVERIFY(streamRequests(QStringLiteral("2")).size() >= 2);
    }

    void aChannelAnsweringHttp500EndsInTheErrorView()
    {
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=3&kind=500")));
        LiveScreen s(m_portal->baseUrl(), 2, true);
        // Each real failed open is followed by its wait on the screen's clock.
        QVERIFY(s.runClockUntil([&s] { return s.state->hasError(); }, 25000));
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Error de conexión"));
        QStringList retries;
        for (const QString &line : lines()) {
            if (line.startsWith(QStringLiteral("⚠️ Error de red.")))
                retries.append(line);
        }
        QCOMPARE(retries, (QStringList{"⚠️ Error de red. Esperando 2s antes de reintentar (1/3)...",
                                       "⚠️ Error de red. Esperando 2s antes de reintentar (2/3)...",
                                       "⚠️ Error de red. Esperando 2s antes de reintentar (3/3)..."}));
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=3&kind=none")));
    }

    // The zap's pause runs on the screen's clock: the open comes exactly when
    // it ends, however busy the machine is.
    void aZapOpensTheNextChannelOnTheSamePlayer()
    {
        LiveScreen s(m_portal->baseUrl(), 3, true);
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(s.scope.url(QStringLiteral("4"))), 10000);
        const QString softZap = QStringLiteral("Soft Zapping: Abriendo nueva URL sin dispose");
        s.state->switcher().zapToNext();
        s.scope.scheduler.advance(PlayerScreenState::kSwitchPauseMs - 1);
        QVERIFY(!lines().contains(softZap));
        s.scope.scheduler.advance(1);
        QVERIFY(lines().contains(softZap));
        const QString next = s.scope.url(QStringLiteral("5"));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(next), 10000);
        QCOMPARE(s.scope.created.size(), 1);
        QVERIFY(!streamRequests(QStringLiteral("5")).isEmpty());
    }

    // An account that may stream only HLS plays the channel's live playlist;
    // every request of it carries the stream header, and the refused
    // transport-stream address is never asked for.
    void anHlsOnlyAccountPlaysThePlaylist()
    {
        QVERIFY(m_portal->control(QStringLiteral("mode?output_formats=m3u8")));
        LiveScreen s(m_portal->baseUrl(), 5, false, {QStringLiteral("m3u8")});
        const QString url = s.scope.url(QStringLiteral("6"));
        QVERIFY2(url.endsWith(QStringLiteral("/6.m3u8")), qPrintable(url));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(url), 15000);
        const int frames = s.item->framesRendered();
        // Live: it plays on into segments listed by later playlists.
        QTRY_VERIFY_WITH_TIMEOUT(s.item->framesRendered() > frames + 50, 15000);
        QVERIFY(!s.state->hasError());
        const QList<QJsonObject> hls = requests([](const QString &p) { return p.contains(QStringLiteral("/6.m3u8")) || p.contains(QStringLiteral("/6/")); });
        QVERIFY(hls.size() >= 3);
        QVERIFY(std::any_of(hls.cbegin(), hls.cend(), [](const QJsonObject &r) { return path(r).endsWith(QStringLiteral(".ts")); }));
        for (const QJsonObject &r : hls)
            QCOMPARE(r.value(QStringLiteral("user_agent")).toString(), QStringLiteral("IPTVSmartersPro"));
        QVERIFY(streamRequests(QStringLiteral("6")).isEmpty());
        QVERIFY(lines().contains(QStringLiteral("🍏 URL FINAL ENVIADA AL PLAYER: ") + maskSecrets(url)));
    }

    // The portal answers the channel's address with a redirect to a one-use
    // token address. After a cut that token is spent (403); the reconnection
    // goes back to the portal's own address and plays on a fresh token.
    void aCutBehindOneUseRedirectsIsRecovered()
    {
        QVERIFY(m_portal->control(QStringLiteral("mode?token_redirects=1")));
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=3&kind=cut&arg=2")));
        LiveScreen s(m_portal->baseUrl(), 2, true);
        const QString url = s.scope.url(QStringLiteral("3"));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(url), 10000);
        QVERIFY(waitForLine(player_lines::kCut, 15000) >= 0);
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=3&kind=none")));
        const auto tokens = [this] {
            return requests([](const QString &p) { return p.startsWith(QStringLiteral("/token/")) && p.endsWith(QStringLiteral("/3.ts")); });
        };
        QCOMPARE(tokens().size(), 1);
        const QString spent = path(tokens().first());
        const QString spentUrl = m_portal->baseUrl() + spent;
        QNetworkAccessManager nam;
        nam.setProxy(QNetworkProxy::NoProxy);
        QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(spentUrl)));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
        delete reply;

        // The reconnect waits 2 s on the screen's clock.
        QVERIFY(!lines().contains(player_lines::kSameChannel));
        s.scope.scheduler.advance(1999);
        QVERIFY(!lines().contains(player_lines::kSameChannel));
        s.scope.scheduler.advance(1);
        QVERIFY(lines().contains(player_lines::kSameChannel));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(url), 10000);
        const int frames = s.item->framesRendered();
        QTRY_VERIFY_WITH_TIMEOUT(s.item->framesRendered() > frames + 25, 10000);
        QCOMPARE(s.scope.created.size(), 1);
        QCOMPARE(s.player()->playlist(), QStringList{url});

        // Two visits to the portal's address, each with its own token; the
        // spent one was asked for only by the player's first open and our check.
        QCOMPARE(streamRequests(QStringLiteral("3")).size() - tokens().size(), 2);
        const QList<QJsonObject> used = tokens();
        QCOMPARE(used.size(), 3);
        QCOMPARE(path(used[1]), spent);
        QVERIFY(path(used[2]) != spent);
        QVERIFY(!s.state->hasError());
    }

    // A stream refused by the account's connection limit: the provider sees
    // the open and our one check, then nothing until the single retry 10 s
    // later (and its check); the error view names the limit and the
    // account's connections as the portal counts them now.
    void aConnectionLimitIsNotRetriedAtThePlayersPace()
    {
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=4&kind=458")));
        LiveScreen s(m_portal->baseUrl(), 3, true);
        const auto requestsNow = [this] { return streamRequests(QStringLiteral("4")).size(); };
        const QString refused = QStringLiteral("❌ ESTADO DEL CANAL: HTTP 458, límite de conexiones (%1)")
                                    .arg(maskSecrets(s.scope.url(QStringLiteral("4"))));
        // What the screen defers to its next turn runs only when asked to.
        QTRY_VERIFY_WITH_TIMEOUT((s.scope.scheduler.runPending(), lines().contains(refused)), 15000);
        QTest::qWait(300); // whatever else would be asked now is in
        QCOMPARE(requestsNow(), 2);
        s.scope.scheduler.advance(9999);
        QTest::qWait(300);
        QCOMPARE(requestsNow(), 2);
        s.scope.scheduler.advance(1);
        QVERIFY(s.runClockUntil([&s] { return s.state->hasError(); }, 15000));
        QCOMPARE(s.state->errorMessage(), QStringLiteral("Error de conexión"));
        QCOMPARE(s.state->errorDetail(), QStringLiteral("Límite de conexiones de tu cuenta alcanzado: cierra el canal "
                                                         "en otro dispositivo o espera unos segundos"));
        QTRY_COMPARE_WITH_TIMEOUT(s.state->errorConnections(), QStringLiteral("Conexiones en uso: 0 de 2"), 5000);
        QCOMPARE(int(lines().count(refused)), 2);
        // Nothing more, however long the error view stays.
        for (int i = 0; i < 6; ++i) {
            s.scope.scheduler.advance(10000);
            QTest::qWait(50);
        }
        QCOMPARE(requestsNow(), 4);
        for (const QJsonObject &r : streamRequests(QStringLiteral("4")))
            QCOMPARE(r.value(QStringLiteral("user_agent")).toString(), QStringLiteral("IPTVSmartersPro"));
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=4&kind=none")));
    }

    void aRefusedChannelSaysWhy()
    {
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=5&kind=403")));
        LiveScreen s(m_portal->baseUrl(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(s.state->hasError(), 15000);
        QCOMPARE(s.state->errorDetail(), QStringLiteral("El proveedor rechazó el canal (HTTP 403)"));
        QCOMPARE(s.state->errorConnections(), QString());
        QVERIFY(lines().contains(QStringLiteral("❌ ESTADO DEL CANAL: HTTP 403 (%1)").arg(maskSecrets(s.scope.url(QStringLiteral("5"))))));
        QVERIFY(m_portal->control(QStringLiteral("fault?stream=5&kind=none")));
    }

    // The portal goes away long enough for the error view, and comes back on
    // the same address: the picture comes back by itself, at the first probe.
    void thePictureComesBackWithThePortal()
    {
        FakePortal portal({"--user", TestScope::kUser, "--password", TestScope::kPassword, "--generate", "2"});
        QVERIFY(portal.isRunning());
        const auto portalAnswers = [&portal] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(portal.port()));
            return socket.waitForConnected(500);
        };
        LiveScreen s(portal.baseUrl(), 0, true);
        const QString url = s.scope.url(QStringLiteral("1"));
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(url), 10000);
        constexpr int kOutageS = 15; // room for a slow machine to reach the error view and look on
        QVERIFY(portal.control(QStringLiteral("outage?seconds=%1").arg(kOutageS)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(s.runClockUntil([&s] { return s.state->hasError(); }, kOutageS * 1000));
        QCOMPARE(s.state->errorDetail(), QStringLiteral("Sin conexión. Reintentaremos al volver la red."));
        // The portal stays away for at least the second that follows.
        QVERIFY(clock.elapsed() < kOutageS * 1000 - 2000);
        // Away, it is asked again and again, and nothing is reopened.
        QVERIFY(!s.runClockUntil([&s] { return !s.state->hasError(); }, 1000));
        QTRY_VERIFY_WITH_TIMEOUT(portalAnswers(), kOutageS * 1000 + 5000);
        QTest::qWait(100); // a probe under way has its answer
        // The next probe, at most one interval later, finds it.
        s.scope.scheduler.advance(ReachabilityWatcher::kProbeIntervalMs);
        QTRY_VERIFY_WITH_TIMEOUT(lines().contains(QStringLiteral("🔄 El portal responde de nuevo: reabriendo el canal")),
                                 5000);
        QVERIFY(s.runClockUntil([&] { return s.playing(url); }, 15000));
        QVERIFY(!s.state->hasError());
        QCOMPARE(int(lines().count(QStringLiteral("🔄 El portal responde de nuevo: reabriendo el canal"))), 1);
        QCOMPARE(s.scope.created.size(), 1);
    }

    void leavingReleasesThePlayerWithNoLaterLogLine()
    {
        LiveScreen s(m_portal->baseUrl(), 4, true);
        QTRY_VERIFY_WITH_TIMEOUT(s.playing(s.scope.url(QStringLiteral("5"))), 10000);
        QSignalSpy pops(&s.scope.navigator(), &Navigator::popRequested);
        s.state->leave();
        QCOMPARE(pops.size(), 1);
        // The view goes: the screen's teardown.
        s.state->teardown();
        QVERIFY(s.player()->isReleased());
        QCOMPARE(lines().last(), player_lines::kDisposed);
        s.scope.scheduler.advance(60000); // every timer the screen had
        QTest::qWait(2500);               // and whatever libmpv still had to say
        QCOMPARE(lines().last(), player_lines::kDisposed);
    }
};

QTEST_MAIN(PlayerIntegrationTest)
#include "tst_player_integration_gl.moc"
