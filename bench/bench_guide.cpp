// Programme guide figures on a category of 50,000 channels served by the
// local portal: the grid is scrolled from top to bottom by keyboard (Page
// Down, one press every few milliseconds, as fast as key presses come), and
//   1. the guide requests sent while scrolling and once it stops (at most
//      a screenful: the cards in view);
//   2. the UI thread's longest stall while scrolling, with the guide and
//      without it (the same screen over a scope that has no guide).
// Run: scripts/bench (all benchmarks), or alone on a real X display:
//   cmake --build BUILD --target bench_guide orvo_fake_portal
//   xvfb-run -a -s "-screen 0 1280x800x24" BUILD/bench/bench_guide [--interval-ms N] [--presses N]
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "features/live/presentation/screens/home_screen_state.h"
#include "portal/guide/programme_guide.h"
#include "portal/login/auth_repository.h"
#include "portal/portal_providers.h"
#include "bench_setup.h"
#include "stall_monitor.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cstdio>


using namespace orvo;

namespace {

int guideRequests(const test::FakePortal &portal)
{
    int n = 0;
    for (const QString &line : portal.requestLog())
        n += QJsonDocument::fromJson(line.toUtf8()).object().value("query").toString().contains("action=get_short_epg");
    return n;
}

struct Pass {
    double longestStallMs = 0;
    double longestStallCpuMs = 0;
    int presses = 0;
    int duringScroll = 0;
    int afterStop = 0;
    int cardsInView = 0;
    int lastIndex = 0;
};

// One run of the home screen over `scope`: the category loads, the grid
// takes the focus, Page Down until the last card.
bool scroll(ProviderScope &scope, const test::FakePortal &portal, int intervalMs, int maxPresses, Pass *out)
{
    QQuickView view;
    scope.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.setSource(QUrl(QStringLiteral("qrc:/Orvo/features/live/presentation/screens/HomeScreen.qml")));
    if (view.status() != QQuickView::Ready)
        return false;
    view.show();
    auto *state = view.rootObject()->findChild<HomeScreenState *>(QStringLiteral("homeState"));
    auto *grid = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("channelGrid"));
    if (!runUntil([&] { return state->filteredCount() == 50000 && grid->isVisible(); }, 60000))
        return false;
    runFor(500);
    grid->forceActiveFocus();
    // Whatever the first page asked for is done before the count starts.
    runFor(1500);
    const int before = guideRequests(portal);

    StallMonitor stalls;
    stalls.start();
    const int last = state->filteredCount() - 1;
    int presses = 0;
    while (state->focusedIndex() < last && presses < maxPresses) {
        QTest::keyClick(&view, Qt::Key_PageDown);
        ++presses;
        runFor(intervalMs);
    }
    stalls.stop();
    out->duringScroll = guideRequests(portal) - before;
    runFor(3000);
    out->afterStop = guideRequests(portal) - before - out->duringScroll;
    out->presses = presses;
    out->lastIndex = state->focusedIndex();
    out->longestStallMs = stalls.longestMs();
    out->longestStallCpuMs = stalls.longestGapCpuMs();
    // Cards at least partly in view once it rests.
    const int cols = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("channelPanel"))->property("columns").toInt();
    const qreal cell = grid->property("cellHeight").toReal();
    out->cardsInView = cols * (int(std::ceil(grid->height() / cell)) + 1);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bench::beforeGuiApplication();
    QGuiApplication app(argc, argv);
    bench::afterGuiApplication();

    QCommandLineParser parser;
    const QCommandLineOption intervalOpt("interval-ms", "Time between two key presses.", "N", "20");
    const QCommandLineOption pressesOpt("presses", "Most key presses per pass.", "N", "100000");
    parser.addOptions({intervalOpt, pressesOpt});
    parser.process(app);
    const int intervalMs = parser.value(intervalOpt).toInt();
    const int maxPresses = parser.value(pressesOpt).toInt();

    bench::PortalWithSession session(50000, 1);
    if (!session.ok())
        return 1;
    test::FakePortal &portal = session.portal;
    PreferencesStore *const prefs = session.prefs.get();

    std::printf("Scrolling 50,000 channels by keyboard (Page Down every %d ms), 1280 x 720\n", intervalMs);
    Pass without, with;
    {
        ProviderScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, *prefs);
        // A scope without a guide: the screen as it was before there was one.
        scope.overrideWith(programmeGuideProvider, mustBeOverridden<ProgrammeGuide>("no guide in this pass"));
        if (!scroll(scope, portal, intervalMs, maxPresses, &without)) {
            std::printf("  the grid did not show\n");
            return 1;
        }
        std::printf("  without the guide: %d presses to card %d, longest UI-thread stall %.1f ms (%.1f ms on the CPU)\n",
                    without.presses, without.lastIndex, without.longestStallMs, without.longestStallCpuMs);
    }
    {
        ProviderScope scope;
        scope.overrideWithValue(sharedPreferencesProvider, *prefs);
        if (!scroll(scope, portal, intervalMs, maxPresses, &with)) {
            std::printf("  the grid did not show\n");
            return 1;
        }
        std::printf("  with the guide: %d presses to card %d, longest UI-thread stall %.1f ms (%.1f ms on the CPU)\n",
                    with.presses, with.lastIndex, with.longestStallMs, with.longestStallCpuMs);
        std::printf("  guide requests while scrolling: %d; once it stopped: %d (cards in view: at most %d; "
                    "target: at most a screenful)\n",
                    with.duringScroll, with.afterStop, with.cardsInView);
    }
    return 0;
}
