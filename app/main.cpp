// Start-up of the application library: platform service registration, then
// the start-up sequence of main in its fixed order, then the event loop.
#include "composition_root.h"
#include "core/platform/log.h"
#include "core/platform/navigator.h"
#include "core/platform/network_image_cache.h"
#include "core/platform/platform_services.h"
#include "core/platform/preferences_store.h"
#include "core/platform/window_manager.h"
#include "core/providers/platform_providers.h"
#include "core/theme/app_theme.h"
#include "features/player/data/mpv_player.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <memory>

extern void qml_register_types_Orvo();

namespace orvo {
namespace {

QElapsedTimer g_sinceStart;

struct PlatformService {
    const char *package;
    std::function<void()> install;
};

// Installs the platform implementations in their order; a failing one is
// reported on the log and never stops start-up.
void registerPlatformServices(QString *preferencesFolder)
{
    const PlatformService services[] = {
        {"orvo_device_info", [] { (void)QSysInfo::machineHostName(); }},
        {"orvo_package_info", [] { QCoreApplication::setApplicationVersion(QStringLiteral(ORVO_VERSION)); }},
        {"orvo_path_provider",
         [] {
             if (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).isEmpty())
                 throw std::runtime_error("no per-user data folder");
         }},
        {"orvo_shared_preferences",
         [preferencesFolder] {
             *preferencesFolder = PreferencesStore::defaultFolder(
                 QStringLiteral(ORVO_COMPANY_NAME), QStringLiteral(ORVO_PRODUCT_NAME),
                 QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
             if (preferencesFolder->isEmpty())
                 throw std::runtime_error("no folder for the preferences file");
         }},
        {"orvo_wakelock", [] {}},
    };
    for (const PlatformService &s : services) {
        try {
            s.install();
        } catch (const std::exception &e) {
            log(QStringLiteral("`%1` threw an error: %2. The app may not work as expected until you remove "
                               "this package from the project's dependency list.")
                    .arg(QLatin1String(s.package), QString::fromUtf8(e.what())));
        }
    }
}

// Milliseconds since the kernel started this process (10 ms resolution).
qint64 msSinceProcessStart()
{
    FILE *f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char buf[1024];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Field 22 (starttime) follows the ")" that closes the command name.
    const char *p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long long start = 0;
    int field = 2;
    for (const char *c = p + 1; *c && field < 22; ++c) {
        if (*c == ' ')
            ++field;
        if (field == 22) {
            start = std::strtoull(c + 1, nullptr, 10);
            break;
        }
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return qint64((double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(start) / ticks) * 1000.0);
}

bool checkIsAndroidTV() { return false; } // the desktop build is never a TV device
void initGoogleCast() {}                  // no Cast framework to initialise here

} // namespace
} // namespace orvo

extern "C" __attribute__((visibility("default"))) int orvo_app_run(int argc, char **argv, const char *dataDir)
{
    using namespace orvo;
    g_sinceStart.start();
    Q_UNUSED(dataDir);

    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(QStringLiteral(ORVO_COMPANY_NAME));
    QCoreApplication::setApplicationName(QStringLiteral(ORVO_PRODUCT_NAME));
    static int s_argc = argc > 0 ? 1 : 0; // the application does not read its arguments
    QGuiApplication app(s_argc, argv);
    // libmpv requires the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QString preferencesFolder;
    registerPlatformServices(&preferencesFolder);

    // 1. UI binding: the QML engine and the provider scope's home.
    // The store outlives the scope that holds it.
    std::unique_ptr<PreferencesStore> prefs;
    std::unique_ptr<ProviderScope> providers = makeAppScope();
    qml_register_types_Orvo();
    if (!AppTheme::loadFonts())
        log(QStringLiteral("⚠️ No se pudieron cargar las fuentes de la aplicación."));

    // 2-3. Orientation and system UI mode: no such concepts on a desktop.
    // 4. Window manager.
    WindowManager &windows = providers->read(windowManagerProvider);
    // 5. Window preparation, not awaited: it runs once the window exists.
    bool windowPrepared = false;

    // 6. Media engine.
    if (!initializeMediaEngine())
        return 1;
    // 7. Cast.
    initGoogleCast();
    // 8. Audio session: the desktop's sound server needs no configuration.
    // 9. Preferences store, fully read.
    QString setAside;
    prefs = PreferencesStore::open(preferencesFolder, &setAside);
    if (!setAside.isEmpty())
        log(QStringLiteral("⚠️ El archivo de preferencias no era JSON válido; se guardó aparte como %1 y se empieza sin sesión.")
                .arg(setAside));
    // 10. TV-device flag.
    const bool isAndroidTV = checkIsAndroidTV();
    // 11. Root attached with exactly the two overrides.
    overrideStartupValues(*providers, *prefs, isAndroidTV);

    // Outlives the engine, which does not own it.
    NetworkImageCacheFactory imageCache;
    auto engine = std::make_unique<QQmlApplicationEngine>();
    engine->setNetworkAccessManagerFactory(&imageCache);
    // The screens of this engine take their services from the run's scope.
    providers->attachTo(*engine);
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(QUrl(QStringLiteral("qrc:/Orvo/OrvoApp.qml")));
    if (engine->rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (!window)
        return 1;
    windows.setWindow(window);
    providers->read(appLifecycleProvider).watchWindow(window);
    QTimer::singleShot(0, window, [&windows, &windowPrepared] {
        windowPrepared = true;
        windows.prepareStartupWindow();
    });
    if (qEnvironmentVariableIsSet("ORVO_TRACE_STARTUP")) {
        auto reported = std::make_shared<bool>(false);
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [reported] {
            if (*reported)
                return;
            *reported = true;
            std::fprintf(stderr, "orvo: first frame %lld ms after process start (%lld ms after the library took over)\n",
                         (long long)msSinceProcessStart(), (long long)g_sinceStart.elapsed());
        }, Qt::DirectConnection);
    }
    QObject::connect(&providers->read(navigatorProvider), &Navigator::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    const int rc = app.exec();
    engine.reset();
    providers.reset();
    return rc == 0 ? 0 : 2;
}
