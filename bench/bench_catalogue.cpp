// Catalogue figures on one category of many channels served by the local
// portal (50,000 channels are about 14 MB of JSON, 212,000 about 58 MB):
//   0. the transfer alone, through a plain reply and through our client;
//      the answer decoded into channels alone, on one thread (CPU time);
//   1. from the answer's last byte to the grid showing: total time and the
//      longest stall of the UI thread (a 1 ms timer records the largest gap),
//      and the resident memory with the category shown;
//   2. filtering the channels on one keystroke, up to the next frame;
//   3. scrolling the grid from top to bottom: resident memory as it goes and
//      the peak.
// Each figure is printed with its target ("target: ...").
// Run: scripts/bench (all benchmarks), or alone on a real X display as the
// application uses:
//   cmake --build BUILD --target bench_catalogue orvo_fake_portal
//   xvfb-run -a -s "-screen 0 1280x800x24" BUILD/bench/bench_catalogue [--channels N] [--no-scroll]
// BENCH_TRACE=1 lists every UI-thread gap above 10 ms.
#include "core/platform/http_client.h"
#include "core/platform/navigator.h"
#include "core/platform/platform_services.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "features/live/presentation/screens/home_screen_state.h"
#include "portal/catalogue/live_answer.h"
#include "portal/catalogue/live_repository.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "bench_setup.h"
#include "stall_monitor.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>


using namespace orvo;

namespace {

// Times the transfer through the application's HTTP client, as the
// repository makes it (the body handed over undecoded).
double clientTransferMs(HttpClient &client, const QUrl &url)
{
    QElapsedTimer t;
    t.start();
    bool done = false;
    HttpRequestOptions options;
    options.jsonAsBytes = true;
    client.get(url, options, nullptr, [&](HttpResult) { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return t.nsecsElapsed() / 1e6;
}

// Times the transfer alone: the same request, body read and kept in `body`.
double transferMs(const QUrl &url, QByteArray *body)
{
    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QElapsedTimer t;
    t.start();
    QNetworkReply *reply = nam.get(QNetworkRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    *body = reply->readAll();
    delete reply;
    return ms;
}

// Records when the home screen asks for a category's channels.
class TimedLiveRepository final : public LiveRepository
{
public:
    explicit TimedLiveRepository(LiveRepository &inner) : m_inner(inner) {}
    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        m_inner.getLiveCategories(context, std::move(done));
    }
    void getLiveStreams(const QString &categoryId, QObject *context,
                        std::function<void(LoadResult<LiveStreamList>)> done) override
    {
        if (onStreamsRequested)
            onStreamsRequested();
        m_inner.getLiveStreams(categoryId, context, [this, done = std::move(done)](LoadResult<LiveStreamList> r) {
            if (onStreamsDelivered)
                onStreamsDelivered();
            done(std::move(r));
        });
    }
    std::function<void()> onStreamsRequested;
    std::function<void()> onStreamsDelivered;

private:
    LiveRepository &m_inner;
};

void waitFrame(QQuickWindow *window)
{
    QEventLoop loop;
    QObject::connect(window, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    window->update();
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    bench::beforeGuiApplication();
    QGuiApplication app(argc, argv);
    bench::afterGuiApplication();

    const QStringList args = QCoreApplication::arguments();
    const int channelsArg = args.indexOf(QStringLiteral("--channels"));
    const int channels = channelsArg > 0 ? args.value(channelsArg + 1).toInt() : 50000;
    const bool large = channels > 100000;
    // Targets: those of an everyday catalogue, and of the largest ones.
    const double lastByteToGridTarget = large ? 1000 : 150;
    const double rssTargetMb = large ? 300 : 120;

    bench::PortalWithSession session(channels, 1);
    if (!session.ok())
        return 1;
    test::FakePortal &portal = session.portal;
    PreferencesStore *const prefs = session.prefs.get();

    ProviderScope scope;
    scope.overrideWithValue(sharedPreferencesProvider, *prefs);
    TimedLiveRepository timed(scope.read(liveRepositoryProvider));
    scope.overrideWithValue<LiveRepository>(liveRepositoryProvider, timed);

    std::printf("Catalogue of %d channels in one category\n", channels);
    const QUrl streamsUrl(portal.baseUrl()
                          + QStringLiteral("/player_api.php?username=demo&password=demo&action=get_live_streams&category_id=1"));
    double transfer = 1e9;
    QByteArray body;
    for (int i = 0; i < 3; ++i)
        transfer = std::min(transfer, transferMs(streamsUrl, &body));
    std::printf("  answer size: %.1f MB\n", body.size() / 1e6);
    std::printf("  transfer alone, plain reply (best of 3): %.1f ms\n", transfer);
    // The last byte of the answer is taken to arrive this long after the
    // portal starts sending: the client's transfer, as the repository reads.
    double clientTransfer = 1e9;
    {
        HttpClient client;
        for (int i = 0; i < 3; ++i)
            clientTransfer = std::min(clientTransfer, clientTransferMs(client, streamsUrl));
    }
    std::printf("  transfer through the application's HTTP client (best of 3): %.1f ms\n", clientTransfer);

    // 0. Decoding alone, on this thread: CPU time, best of 3.
    {
        double best = 1e9;
        qsizetype count = 0;
        for (int i = 0; i < 3; ++i) {
            // With the spare room the client leaves after a body of declared
            // length, so that the decoder needs no copy of its own.
            QByteArray copy;
            copy.reserve(body.size() + kBodySlack);
            copy.append(body);
            const qint64 cpu = threadCpuNs();
            const DecodedAnswer<LiveStreamList> decoded = streamsFromAnswer(std::move(copy), QStringLiteral("1"));
            best = std::min(best, (threadCpuNs() - cpu) / 1e6);
            count = decoded.result.value.size();
        }
        std::printf("  decoded into %lld channels alone (repository, CPU, best of 3): %.1f ms (%.0f MB/s) "
                    "(target: at most 80 ms for 50,000)\n",
                    (long long)count, best, body.size() / 1e6 / (best / 1e3));
        body = QByteArray();
    }

    // The repository alone, without a screen: where a stall would come from.
    {
        StallMonitor repoStalls;
        QObject context;
        bool done = false;
        QElapsedTimer t;
        t.start();
        repoStalls.start();
        scope.read(liveRepositoryProvider).getLiveStreams(QStringLiteral("1"), &context, [&](LoadResult<LiveStreamList> r) {
            done = true;
            std::printf("  repository alone: %lld channels in %.1f ms, ", (long long)r.value.size(), t.nsecsElapsed() / 1e6);
        });
        runUntil([&] { return done; }, 60000);
        repoStalls.stop();
        std::printf("longest stall %.1f ms\n", repoStalls.longestMs());
    }

    // 1. Load into the grid.
    QQuickView view;
    scope.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    StallMonitor stalls;
    QElapsedTimer clock;
    qint64 requestedNs = -1;
    std::atomic<qint64> shownNs{-1}; // set on the render thread
    // The portal holds the channel answer back for a moment, so that the
    // screen's own first frames are done when it arrives: the stalls counted
    // are those from the answer's first byte on.
    const int holdMs = 1500;
    portal.control(QStringLiteral("api?action=get_live_streams&kind=slow&arg=%1").arg(holdMs));
    qint64 rssBeforeKb = -1;
    timed.onStreamsRequested = [&] {
        if (requestedNs < 0) {
            requestedNs = clock.nsecsElapsed();
            rssBeforeKb = procStatusKb("VmRSS:");
            QTimer::singleShot(holdMs, &stalls, [&] { stalls.start(); });
        }
    };
    qint64 deliveredNs = -1;
    timed.onStreamsDelivered = [&] {
        deliveredNs = clock.nsecsElapsed();
    };
    clock.start();
    view.setSource(QUrl(QStringLiteral("qrc:/Orvo/features/live/presentation/screens/HomeScreen.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto &e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    auto *state = view.rootObject()->findChild<HomeScreenState *>(QStringLiteral("homeState"));
    auto *grid = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("channelGrid"));
    QObject::connect(&view, &QQuickWindow::afterAnimating, &view, [&] {
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && requestedNs >= 0 && shownNs < 0)
            std::printf("    frame at %.1f ms after the request\n", (clock.nsecsElapsed() - requestedNs) / 1e6);
    });
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (shownNs < 0 && state->filteredCount() > 0 && grid->isVisible())
            shownNs = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    view.show();
    runUntil([&] { return shownNs >= 0; }, 60000);
    stalls.stop();
    if (shownNs < 0) {
        std::printf("  the grid did not show within 60 s\n");
        return 1;
    }
    const double requestToGrid = (shownNs - requestedNs) / 1e6 - holdMs;
    std::printf("  channels loaded: %d\n", state->allStreamCount());
    std::printf("  answer's first byte to grid shown: %.1f ms\n", requestToGrid);
    std::printf("  answer's last byte to grid shown (less the client's transfer): %.1f ms (target: at most %.0f ms)\n",
                requestToGrid - clientTransfer, lastByteToGridTarget);
    std::printf("  of which decoded and converted to channels (off the UI thread): %.1f ms\n",
                (deliveredNs - requestedNs) / 1e6 - holdMs - clientTransfer);
    std::printf("  from the channel list reaching the screen to the grid shown: %.1f ms\n", (shownNs - deliveredNs) / 1e6);
    std::printf("  longest UI-thread stall from the answer to the grid: %.1f ms, of which %.1f ms on the CPU "
                "(target: at most 16 ms)\n", stalls.longestMs(), stalls.longestGapCpuMs());
    std::printf("  most UI-thread CPU time without a break: %.1f ms\n", stalls.longestCpuMs());
    portal.control(QStringLiteral("api?action=get_live_streams&kind=none"));
    // Memory once the workers have let go of the answer.
    runFor(500);
    const qint64 rssShownKb = procStatusKb("VmRSS:");
    std::printf("  RSS with the category shown: %.1f MB (target: at most %.0f MB); the screen before the channels "
                "arrived: %.1f MB, so the channels take %.1f MB\n",
                rssShownKb / 1024.0, rssTargetMb, rssBeforeKb / 1024.0, (rssShownKb - rssBeforeKb) / 1024.0);

    // 2. Filtering on one keystroke: the state's pass and model reset, then
    // up to the next frame drawn.
    std::printf("Filtering %d channels\n", channels);
    const QStringList keystrokes = {QStringLiteral("c"), QStringLiteral("ca"), QStringLiteral("can"),
                                    QStringLiteral("canal 1"), QStringLiteral("canal 12"), QStringLiteral("canal 123"),
                                    QStringLiteral("canal 1234"), QStringLiteral("zzz"), QStringLiteral("noti"),
                                    QString()};
    double worstFilter = 0, worstFilterCpu = 0, worstFrame = 0;
    for (const QString &text : keystrokes) {
        QElapsedTimer t;
        t.start();
        const qint64 cpu = threadCpuNs();
        state->setSearchText(text);
        const double filterMs = t.nsecsElapsed() / 1e6;
        const double filterCpuMs = (threadCpuNs() - cpu) / 1e6;
        worstFilterCpu = std::max(worstFilterCpu, filterCpuMs);
        waitFrame(&view);
        const double frameMs = t.nsecsElapsed() / 1e6;
        worstFilter = std::max(worstFilter, filterMs);
        worstFrame = std::max(worstFrame, frameMs);
        std::printf("  \"%s\": %d matches, filter %.2f ms (CPU %.2f ms), to next frame %.2f ms\n", qPrintable(text),
                    state->filteredCount(), filterMs, filterCpuMs, frameMs);
    }
    std::printf("  worst filter: %.2f ms, worst on the CPU %.2f ms; worst keystroke to frame: %.2f ms "
                "(target: at most 33 ms)\n", worstFilter, worstFilterCpu, worstFrame);

    if (args.contains(QStringLiteral("--no-scroll")))
        return 0;

    // 3. Scrolling top to bottom, a page at a time, letting the logos in
    // view load.
    std::printf("Scrolling the grid top to bottom\n");
    auto *flick = grid;
    const qreal top = flick->property("originY").toReal() - flick->property("topMargin").toReal();
    const qreal contentHeight = flick->property("contentHeight").toReal();
    const qreal page = flick->height();
    const qreal bottom = top + contentHeight + flick->property("topMargin").toReal() - page;
    const qint64 rssStart = procStatusKb("VmRSS:");
    std::printf("  RSS before scrolling: %.1f MB\n", rssStart / 1024.0);
    QElapsedTimer scrollClock;
    scrollClock.start();
    int pages = 0;
    int nextReport = 1;
    qint64 scrollPeak = rssStart;
    for (qreal y = top; y <= bottom + page; y += page) {
        flick->setProperty("contentY", std::min(y, bottom));
        waitFrame(&view);
        // Give the logos in view a moment to arrive and decode.
        runFor(40);
        ++pages;
        scrollPeak = std::max(scrollPeak, procStatusKb("VmRSS:"));
        const double progress = (std::min(y, bottom) - top) / std::max<qreal>(1, bottom - top);
        if (progress >= nextReport * 0.25 - 1e-9) {
            std::printf("  %3d %% scrolled: RSS %.1f MB\n", nextReport * 25, procStatusKb("VmRSS:") / 1024.0);
            ++nextReport;
        }
        if (y >= bottom)
            break;
    }
    std::printf("  pages scrolled: %d in %.1f s\n", pages, scrollClock.elapsed() / 1000.0);
    std::printf("  peak RSS while scrolling: %.1f MB (%.1f MB above the start)\n", scrollPeak / 1024.0,
                (scrollPeak - rssStart) / 1024.0);
    std::printf("  peak RSS of the run: %.1f MB\n", procStatusKb("VmHWM:") / 1024.0);
    return 0;
}
