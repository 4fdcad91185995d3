// The search in every category over the largest portals' 212,000 channels in
// 300 categories, served by the local portal, on a real Qt event loop with a
// grid of channel cards that shows the results:
//   1. the first keystroke with nothing cached: every channel fetched,
//      decoded and indexed, searched, and the results drawn;
//   2. each later keystroke of a typed text: the search (on a worker) and
//      the keystroke up to the frame that shows its results;
//   3. the search opened with the toggle on (which fetches every channel)
//      and the first keystroke a moment later, as the home screen runs it;
//   4. the UI thread's longest stall from the first keystroke to the last
//      result, and the memory the list of every channel takes.
// Each figure with a target prints it ("target: ...").
// Run: scripts/bench (all benchmarks), or alone on a real X display:
//   cmake --build BUILD --target bench_channel_search orvo_fake_portal
//   xvfb-run -a -s "-screen 0 1280x800x24" BUILD/bench/bench_channel_search [--channels N] [--interval-ms N] [--open-to-type-ms N]
#include "core/providers/platform_providers.h"
#include "portal/catalogue/all_channels_catalogue.h"
#include "portal/portal_providers.h"
#include "shared/channel_list_model.h"
#include "shared/every_channel_search.h"
#include "bench_setup.h"
#include "stall_monitor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace orvo;

namespace {

// The home grid's cards over the results, in a window cleared to black as
// the application's is.
const QByteArray kScene = R"(
import QtQuick
import Orvo
Item {
    GridView {
        anchors.fill: parent
        cellWidth: 200; cellHeight: 200
        model: results
        reuseItems: true
        delegate: ChannelCard {
            width: 200; height: 200
            spacing: 16
        }
    }
}
)";

qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

int main(int argc, char **argv)
{
    bench::beforeGuiApplication();
    QGuiApplication app(argc, argv);
    bench::afterGuiApplication();

    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const char *name, int fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1).toInt() : fallback;
    };
    const int channels = option("--channels", 212000);
    // Keystrokes come this far apart, as a quick typist's do.
    const int intervalMs = option("--interval-ms", 120);
    // From opening the search field to the first keystroke.
    const int openToTypeMs = option("--open-to-type-ms", 400);

    bench::PortalWithSession portal(channels, 300);
    if (!portal.ok())
        return 1;
    ProviderScope scope;
    scope.overrideWithValue(sharedPreferencesProvider, *portal.prefs);
    AllChannelsCatalogue &catalogue = scope.read(allChannelsCatalogueProvider);
    EveryChannelSearch search(catalogue);
    ChannelListModel results;

    QQuickView view;
    view.setColor(Qt::black);
    scope.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.rootContext()->setContextProperty(QStringLiteral("results"), &results);
    view.resize(1280, 720);
    QQmlComponent scene(view.engine());
    scene.setData(kScene, QUrl(QStringLiteral("qrc:/bench/SearchScene.qml")));
    while (scene.isLoading())
        QCoreApplication::processEvents();
    auto *root = qobject_cast<QQuickItem *>(scene.create(view.rootContext()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(scene.errorString()));
        return 1;
    }
    root->setParentItem(view.contentItem());
    root->setSize(QSizeF(1280, 720));
    view.show();
    runFor(1000); // the window's own first frames

    // The home screen shows a category's cards before anyone searches: the
    // same cards here, so that the first results are not also the first
    // cards this window ever draws (fonts, logos and shaders made then). A
    // category with a channel without a logo, as most lists have one (the
    // portal's third channel, the first of the third category).
    bool categoryShown = false;
    scope.read(liveRepositoryProvider).getLiveStreams(QStringLiteral("3"), &view, [&](LoadResult<LiveStreamList> r) {
        results.setChannels(r.value);
        categoryShown = true;
    });
    runUntil([&] { return categoryShown; }, 10000);
    runFor(1000);

    // The results reach the grid as the search hands them over; the frame
    // that shows them is the first one swapped after that.
    QElapsedTimer clock;
    clock.start();
    qint64 resultsAtNs = -1;
    std::atomic<qint64> shownAtNs{-1};
    std::atomic<bool> waitingForFrame{false};
    double modelCpuMs = 0;
    QObject::connect(&search, &EveryChannelSearch::resultsChanged, &view, [&] {
        const qint64 cpu = threadCpuNs();
        // As the home screen shows them: each card with its category's name.
        results.setCategoryNames(search.channels() ? search.channels()->categoryNames() : QHash<QString, QString>());
        results.setStreams(search.channels() ? search.channels()->channels() : LiveStreamList(), search.rows());
        modelCpuMs = std::max(modelCpuMs, (threadCpuNs() - cpu) / 1e6);
        resultsAtNs = clock.nsecsElapsed();
        waitingForFrame = true;
        view.update();
    });
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (waitingForFrame.exchange(false))
            shownAtNs = clock.nsecsElapsed();
    }, Qt::DirectConnection);

    const qint64 rssBeforeKb = procStatusKb("VmRSS:");
    StallMonitor stalls;
    stalls.start();

    // 1. The first keystroke, nothing cached.
    std::printf("Search in every category: %d channels in 300 categories\n", channels);
    qint64 listAtNs = -1;
    QObject::connect(&catalogue, &AllChannelsCatalogue::currentChanged, &view, [&] {
        if (listAtNs < 0 && catalogue.current())
            listAtNs = clock.nsecsElapsed();
    });
    const qint64 firstAt = clock.nsecsElapsed();
    const qint64 processCpuAt = processCpuNs();
    search.setText(QStringLiteral("n"));
    runUntil([&] { return shownAtNs >= 0; }, 60000);
    if (shownAtNs < 0) {
        std::printf("  no results within 60 s\n");
        return 1;
    }
    std::printf("  first keystroke to its results on screen, nothing cached: %.1f ms (%d results) "
                "(target: at most 1000 ms)\n",
                (shownAtNs - firstAt) / 1e6, results.count());
    std::printf("    of which every channel fetched, decoded and indexed: %.1f ms; CPU time of all of this "
                "program's threads meanwhile: %.1f ms\n",
                (listAtNs - firstAt) / 1e6, (processCpuNs() - processCpuAt) / 1e6);
    const double firstStall = stalls.longestMs();
    const double firstStallCpu = stalls.longestGapCpuMs();

    // 2. The rest of the typing.
    const QStringList typed = {"no", "not", "noti", "notic", "noticias", "noticias 1", "noticias 12",
                               "noticias 123", "noticias 1234", "canal 5", "canal 55", "canal 555",
                               "depor", "deportes 7", "cine 2", "zzz", "Música", "musica 3", "c"};
    struct Typed {
        int results;
        double toResults, toFrame;
    };
    std::vector<Typed> answers;
    double worstSearch = 0, worstSearchCpu = 0, worstToFrame = 0;
    for (const QString &text : typed) {
        runFor(intervalMs);
        shownAtNs = -1;
        const qint64 at = clock.nsecsElapsed();
        search.setText(text);
        runUntil([&] { return shownAtNs >= 0; }, 10000);
        answers.push_back({int(results.count()), (resultsAtNs - at) / 1e6, (shownAtNs - at) / 1e6});
        worstSearch = std::max(worstSearch, answers.back().toResults);
        worstToFrame = std::max(worstToFrame, answers.back().toFrame);
    }
    stalls.stop();
    const double typingStall = stalls.longestMs();
    const double typingStallCpu = stalls.longestGapCpuMs();
    const double typingMostCpu = stalls.longestCpuMs();
    runFor(1500); // the last results' logos loaded and drawn
    for (qsizetype i = 0; i < typed.size(); ++i) {
        // The same search again, once the typing is over (the UI thread's
        // stalls are measured no more) and the program is otherwise idle:
        // its CPU time on every thread it runs on, which holds better than
        // the wall clock while other work shares the machine.
        const qint64 cpu = processCpuNs();
        (void)catalogue.current()->searchIndex().find(typed[i]);
        const double searchCpu = (processCpuNs() - cpu) / 1e6;
        worstSearchCpu = std::max(worstSearchCpu, searchCpu);
        const Typed &a = answers[size_t(i)];
        std::printf("  \"%s\": %d results, search %.1f ms (CPU %.1f ms), keystroke to results on screen %.1f ms\n",
                    qPrintable(typed[i]), a.results, a.toResults, searchCpu, a.toFrame);
    }

    // 3. As the home screen runs it: opening the search with the toggle on
    // fetches every channel, and the first keystroke comes a moment later.
    search.setText(QString());
    catalogue.clear();
    runFor(500);
    stalls.start();
    shownAtNs = -1;
    const qint64 openedAt = clock.nsecsElapsed();
    catalogue.load(&view, [](LoadResult<AllChannelsCatalogue::Snapshot>) {});
    runFor(openToTypeMs);
    const qint64 typedAt = clock.nsecsElapsed();
    search.setText(QStringLiteral("n"));
    runUntil([&] { return shownAtNs >= 0; }, 60000);
    stalls.stop();
    std::printf("  search opened, first keystroke %d ms later: keystroke to its results on screen %.1f ms, "
                "opening to them %.1f ms (target: at most 1000 ms after the keystroke)\n",
                openToTypeMs, (shownAtNs - typedAt) / 1e6, (shownAtNs - openedAt) / 1e6);

    std::printf("  worst search (on a worker): %.1f ms, on the CPU %.1f ms; worst keystroke to results on screen: "
                "%.1f ms (target: at most 33 ms)\n", worstSearch, worstSearchCpu, worstToFrame);
    std::printf("  longest UI-thread stall from the first keystroke to the last result: %.1f ms, of which %.1f ms "
                "on the CPU (target: at most 16 ms); during the first keystroke's fetch: %.1f ms (%.1f ms on the "
                "CPU); from opening the search to its first results: %.1f ms (%.1f ms on the CPU)\n",
                typingStall, typingStallCpu, firstStall, firstStallCpu, stalls.longestMs(), stalls.longestGapCpuMs());
    std::printf("  most UI-thread CPU time without a break: %.1f ms; longest model update: %.1f ms\n",
                typingMostCpu, modelCpuMs);
    runFor(500);
    std::printf("  RSS with every channel kept and indexed: %.1f MB (%.1f MB more than before the search)\n",
                procStatusKb("VmRSS:") / 1024.0, (procStatusKb("VmRSS:") - rssBeforeKb) / 1024.0);
    return 0;
}
