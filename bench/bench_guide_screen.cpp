// The guide screen on a category of 50,000 channels (listings from the
// local portal):
//   1. guide open -> first frame: from loading the screen to the first frame
//      the window shows with it;
//   2. the longest UI-thread stall (the longest frame) while it is scrolled
//      by keyboard: Down and Page Down through the rows, Right and Left in
//      time, one press every few milliseconds.
// Run: scripts/bench (all benchmarks), or alone on a real X display:
//   cmake --build BUILD --target bench_guide_screen orvo_fake_portal
//   xvfb-run -a -s "-screen 0 1280x800x24" BUILD/bench/bench_guide_screen [--interval-ms N] [--presses N]
#include "core/platform/preferences_store.h"
#include "core/platform/secret_protection.h"
#include "core/providers/platform_providers.h"
#include "features/guide/presentation/screens/guide_screen_state.h"
#include "features/player/domain/playback_args.h"
#include "portal/portal_providers.h"
#include "support/test_support.h"
#include "stall_monitor.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>

extern void qml_register_types_Orvo();

using namespace orvo;

namespace {
constexpr int kChannels = 50000;
constexpr double kOpenTargetMs = 300;
constexpr double kFrameTargetMs = 16;
} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    qml_register_types_Orvo();

    QCommandLineParser parser;
    const QCommandLineOption intervalOpt("interval-ms", "Time between two key presses.", "N", "20");
    const QCommandLineOption pressesOpt("presses", "Key presses while scrolling.", "N", "600");
    parser.addOptions({intervalOpt, pressesOpt});
    parser.process(app);
    const int intervalMs = parser.value(intervalOpt).toInt();
    const int presses = parser.value(pressesOpt).toInt();

    test::TempHome home;
    test::FakePortal portal({QStringLiteral("--generate"), QString::number(kChannels), QStringLiteral("--categories"),
                             QStringLiteral("1")});
    if (!portal.isRunning()) {
        std::fprintf(stderr, "the portal did not start\n");
        return 1;
    }
    auto prefs = PreferencesStore::open(home.path() + QStringLiteral("/prefs"));
    SecretProtection secrets(prefs->folder(), SecretProtection::KeyStore::FileOnly);
    test::storeSession(*prefs, secrets, portal.baseUrl(), QStringLiteral("demo"), QStringLiteral("demo"));
    ProviderScope scope;
    scope.overrideWithValue(sharedPreferencesProvider, *prefs);

    LiveStreamList channels;
    channels.reserve(kChannels);
    for (int i = 1; i <= kChannels; ++i) {
        LiveStream c;
        c.streamId = QString::number(i);
        c.name = QStringLiteral("Canal %1").arg(i);
        c.num = i;
        c.hasArchive = i % 3 == 1;
        c.archiveDays = c.hasArchive ? 3 : 0;
        channels.append(c);
    }

    QQuickView view;
    scope.attachTo(*view.engine());
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 720);
    view.show();
    // Key presses go to the active window's focused item.
    view.requestActivate();
    runUntil([&] { return view.isExposed() && view.isActive(); }, 5000);
    runFor(300);
    // The guide opens over the home screen, which has already drawn text in
    // the same fonts and rounded blocks: so has this window before the
    // guide is measured.
    QFile homeLook(home.path() + QStringLiteral("/HomeLook.qml"));
    homeLook.open(QIODevice::WriteOnly);
    homeLook.write(R"(
import QtQuick
import Orvo
Rectangle {
    color: "black"
    Column {
        Repeater {
            model: [12, 13, 14, 16, 20, 28]
            Row {
                required property int modelData
                spacing: 8
                Text { text: "Canal 1 Noticias 0123456789 · Guía de programación"; color: "white"; font.family: Theme.fontFamily; font.pixelSize: parent.modelData }
                Text { text: ""; color: "#00A8FF"; font.family: Theme.iconFont; font.pixelSize: parent.modelData }
                Rectangle { width: 120; height: 40; radius: 3; color: "#243746"; border.width: 2; border.color: "#00A8FF"; opacity: 0.55 }
            }
        }
    }
}
)");
    homeLook.close();
    view.setSource(QUrl::fromLocalFile(homeLook.fileName()));
    runFor(500);

    // 1. Open -> first frame: the first frame swapped after a scene-graph
    // sync that followed the guide's loading (a frame of the scene before
    // may still be on its way when loading ends).
    std::atomic<bool> armed{false}, synced{false};
    std::atomic<qint64> framedAtNs{-1};
    QElapsedTimer clock;
    QObject::connect(&view, &QQuickWindow::afterSynchronizing, &view, [&] {
        if (armed)
            synced = true;
    }, Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (synced && framedAtNs < 0)
            framedAtNs = clock.nsecsElapsed();
    }, Qt::DirectConnection);
    view.setInitialProperties({{QStringLiteral("args"), QVariant::fromValue(PlaybackArgs(channels.first(), channels))},
                               {QStringLiteral("title"), QStringLiteral("Todos")}});
    clock.start();
    view.setSource(QUrl(QStringLiteral("qrc:/Orvo/features/guide/presentation/screens/GuideScreen.qml")));
    armed = true;
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "the guide screen did not load\n");
        return 1;
    }
    runUntil([&] { return framedAtNs >= 0; }, 10000);
    const double openMs = framedAtNs / 1e6;

    auto *state = view.rootObject()->findChild<GuideScreenState *>(QStringLiteral("guideState"));
    // The first rows' listings arrive before scrolling starts.
    runFor(2000);

    // 2. Scrolling by keyboard: mostly Down, a Page Down every tenth press,
    // Right and Left now and then.
    StallMonitor stalls;
    stalls.start();
    for (int i = 0; i < presses; ++i) {
        const int key = i % 10 == 9 ? Qt::Key_PageDown : i % 25 == 12 ? Qt::Key_Right : i % 25 == 24 ? Qt::Key_Left
                                                                                                      : Qt::Key_Down;
        QTest::keyClick(&view, Qt::Key(key));
        runFor(intervalMs);
    }
    stalls.stop();
    const int row = state ? state->focusedRow() : -1;

    std::printf("Guide screen on %d channels, 1280 x 720\n", kChannels);
    std::printf("  guide open -> first frame: %.0f ms (target: at most %.0f ms)\n", openMs, kOpenTargetMs);
    std::printf("  scrolling by keyboard: %d presses every %d ms, to row %d\n", presses, intervalMs, row);
    std::printf("  longest frame while scrolling (longest UI-thread stall): %.1f ms, thread CPU in it %.1f ms "
                "(target: at most %.0f ms)\n",
                stalls.longestMs(), stalls.longestGapCpuMs(), kFrameTargetMs);
    return 0;
}
