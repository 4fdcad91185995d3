// Playlist figures on the local portal's own playlist (get.php) of many
// channels in one group (200,000 channels are about 40 MB of M3U):
//   0. the transfer through the application's HTTP client; the playlist
//      read into channels alone, on one thread (CPU time);
//   1. the home screen over a playlist account: from the playlist's request
//      to the grid showing, its transfer included (target: under 1 s), the
//      CPU time that took, the longest stall of
//      the UI thread from the playlist's request on (the screen's first
//      frames are drawn before it), and the resident memory with the
//      channels shown.
// Run: scripts/bench (all benchmarks), or alone on a real X display:
//   cmake --build BUILD --target bench_playlist orvo_fake_portal
//   xvfb-run -a -s "-screen 0 1280x800x24" BUILD/bench/bench_playlist [--channels N]
#include "core/platform/http_client.h"
#include "core/platform/platform_services.h"
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "features/live/presentation/screens/home_screen_state.h"
#include "playlist/catalogue/m3u_reader.h"
#include "playlist/catalogue/playlist_repository.h"
#include "portal/portal_providers.h"
#include "support/test_support.h"
#include "stall_monitor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>

extern void qml_register_types_Orvo();

using namespace orvo;

namespace {

// The transfer through the application's HTTP client, as a playlist is
// fetched (the body handed over raw); the body in `body`.
double clientTransferMs(HttpClient &client, const QUrl &url, QByteArray *body)
{
    QElapsedTimer t;
    t.start();
    bool done = false;
    HttpRequestOptions options;
    options.expectJson = false;
    options.rawBody = true;
    client.get(url, options, nullptr, [&](HttpResult r) {
        *body = std::move(r.body.bytes);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return t.nsecsElapsed() / 1e6;
}

// Holds the home screen's first request back for a moment, so that the
// screen's own first frames are done when the playlist's fetch starts, and
// records when it starts.
class TimedRepository final : public LiveRepository
{
public:
    static constexpr int kHoldMs = 1500;
    explicit TimedRepository(LiveRepository &inner) : m_inner(inner) {}
    void getLiveCategories(QObject *context, std::function<void(LoadResult<LiveCategoryList>)> done) override
    {
        QTimer::singleShot(kHoldMs, context, [this, context, done = std::move(done)]() mutable {
            if (onCategoriesRequested)
                onCategoriesRequested();
            m_inner.getLiveCategories(context, std::move(done));
        });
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
    std::function<void()> onCategoriesRequested;
    std::function<void()> onStreamsRequested;
    std::function<void()> onStreamsDelivered;

private:
    LiveRepository &m_inner;
};

// CPU time of every thread of the process.
qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    returnLargeBlocksToTheSystem(); // as the application's start-up does
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_Orvo();

    const QStringList args = QCoreApplication::arguments();
    const int channelsArg = args.indexOf(QStringLiteral("--channels"));
    const int channels = channelsArg > 0 ? args.value(channelsArg + 1).toInt() : 200000;

    test::TempHome home;
    test::FakePortal portal({QStringLiteral("--generate"), QString::number(channels), QStringLiteral("--categories"),
                             QStringLiteral("1")});
    if (!portal.isRunning()) {
        std::fprintf(stderr, "the portal did not start\n");
        return 1;
    }
    const QUrl address(portal.baseUrl() + QStringLiteral("/get.php?username=demo&password=demo&type=m3u_plus&output=ts"));
    std::printf("Playlist of %d channels in one group\n", channels);

    HttpClient http;
    QByteArray body;
    double transfer = 1e9;
    for (int i = 0; i < 3; ++i)
        transfer = std::min(transfer, clientTransferMs(http, address, &body));
    std::printf("  playlist size: %.1f MB\n", body.size() / 1e6);
    std::printf("  transfer through the application's HTTP client (best of 3): %.1f ms\n", transfer);
    {
        double best = 1e9;
        qsizetype count = 0;
        for (int i = 0; i < 3; ++i) {
            const qint64 cpu = threadCpuNs();
            const Playlist p = readM3u(body, address);
            best = std::min(best, (threadCpuNs() - cpu) / 1e6);
            count = p.channelCount;
        }
        std::printf("  read into %lld channels alone (CPU, best of 3): %.1f ms (%.0f MB/s)\n", (long long)count, best,
                    body.size() / 1e6 / (best / 1e3));
        body = QByteArray();
    }

    auto prefs = PreferencesStore::open(home.path() + QStringLiteral("/prefs"));
    SecretProtection secrets(prefs->folder(), SecretProtection::KeyStore::FileOnly);
    test::storeSession(*prefs, secrets, portal.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"));
    ProviderScope scope;
    scope.overrideWithValue(sharedPreferencesProvider, *prefs);
    PlaylistRepository playlist(scope.read(httpClientProvider), {address.toString(), {}});
    TimedRepository timed(playlist);
    scope.overrideWithValue<LiveRepository>(liveRepositoryProvider, timed);

    QQuickView view;
    scope.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    StallMonitor stalls;
    QElapsedTimer clock;
    qint64 requestedNs = -1;
    std::atomic<qint64> shownNs{-1}; // set on the render thread
    qint64 rssBeforeKb = -1;
    qint64 cpuAtRequestNs = 0;
    timed.onCategoriesRequested = [&] {
        if (requestedNs < 0) {
            requestedNs = clock.nsecsElapsed();
            cpuAtRequestNs = processCpuNs();
            rssBeforeKb = procStatusKb("VmRSS:");
            stalls.start();
        }
    };
    qint64 loadedNs = -1, streamsRequestedNs = -1, streamsDeliveredNs = -1;
    QObject::connect(&playlist, &PlaylistRepository::loaded, [&] { loadedNs = clock.nsecsElapsed(); });
    timed.onStreamsRequested = [&] { streamsRequestedNs = clock.nsecsElapsed(); };
    timed.onStreamsDelivered = [&] { streamsDeliveredNs = clock.nsecsElapsed(); };
    clock.start();
    view.setSource(QUrl(QStringLiteral("qrc:/Orvo/features/live/presentation/screens/HomeScreen.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto &e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    auto *state = view.rootObject()->findChild<HomeScreenState *>(QStringLiteral("homeState"));
    auto *grid = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("channelGrid"));
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (shownNs < 0 && state->filteredCount() > 0 && grid->isVisible())
            shownNs = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    view.show();
    runUntil([&] { return shownNs >= 0; }, 60000);
    const double cpuToGridMs = (processCpuNs() - cpuAtRequestNs) / 1e6;
    stalls.stop();
    if (shownNs < 0) {
        std::printf("  the grid did not show within 60 s\n");
        return 1;
    }
    const double requestToGrid = (shownNs - requestedNs) / 1e6;
    std::printf("  channels shown: %d\n", state->allStreamCount());
    // The transfer is counted in: under load, a transfer timed apart is
    // too uncertain a figure to take away.
    std::printf("  playlist's request to grid shown, its transfer included: %.1f ms (target: under 1000 ms)\n",
                requestToGrid);
    std::printf("  of which fetched and read (off the UI thread): %.1f ms; the home screen asked for the channels "
                "%.1f ms later, had them %.1f ms after that, and showed them %.1f ms after that\n",
                (loadedNs - requestedNs) / 1e6, (streamsRequestedNs - loadedNs) / 1e6,
                (streamsDeliveredNs - streamsRequestedNs) / 1e6, (shownNs - streamsDeliveredNs) / 1e6);
    std::printf("  CPU time of the whole process from the request to the grid: %.1f ms (the wall time above is "
                "longer only while other processes hold the cores)\n", cpuToGridMs);
    std::printf("  longest UI-thread stall from the request to the grid: %.1f ms, of which %.1f ms on the CPU "
                "(target: at most 16 ms)\n", stalls.longestMs(), stalls.longestGapCpuMs());
    runFor(500);
    const qint64 rssShownKb = procStatusKb("VmRSS:");
    std::printf("  RSS with the channels shown: %.1f MB; before: %.1f MB, so the channels take %.1f MB\n",
                rssShownKb / 1024.0, rssBeforeKb / 1024.0, (rssShownKb - rssBeforeKb) / 1024.0);
    return 0;
}
