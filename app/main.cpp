// Start-up of the application library: platform service registration, then
// the start-up sequence of main in its fixed order. The engine embedding
// (engine_embedding.cpp) creates the Qt application and runs both.
#include "main.h"

#include "composition_root.h"

#include "accounts/account_providers.h"

#include "core/platform/log.h"
#include "core/platform/mpris_service.h"
#include "core/platform/navigator.h"
#include "core/platform/network_image_cache.h"
#include "core/platform/platform_services.h"
#include "core/platform/pointer_hider.h"
#include "core/platform/preferences_store.h"
#include "core/platform/scheduler.h"
#include "core/platform/startup_trace.h"
#include "core/platform/stall_reporter.h"
#include "core/platform/window_manager.h"
#include "core/providers/platform_providers.h"
#include "core/theme/app_theme.h"
#include "features/player/data/mpv_player.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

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

// A desktop is a television device when the user says so: the living-room
// PC under the television is started with --tv or ORVO_TV=1 (the "ORVO (modo
// TV)" desktop entry does that).
bool checkIsTelevisionDevice(const StartOptions &options) { return options.isTelevisionDevice; }

// The desktop's media controls, for as long as the program runs: Raise
// brings the window forward, Quit ends the program as closing it does.
void startMediaControls(ProviderScope &providers)
{
    MprisService &controls = providers.read(mprisServiceProvider);
    WindowManager &windows = providers.read(windowManagerProvider);
    Navigator &navigator = providers.read(navigatorProvider);
    controls.setRaise([&windows] {
        try {
            windows.restore();
            windows.showAndFocus();
        } catch (const WindowManagerError &) {
            // No window yet: nothing to bring forward.
        }
    });
    controls.setQuit([&navigator] { navigator.requestQuit(); });
    controls.start();
}

} // namespace

PlatformServices registerPlatformServices()
{
    g_sinceStart.start();
    PlatformServices result;
    QString *preferencesFolder = &result.preferencesFolder;
    const PlatformService services[] = {
        {"orvo_package_info",
         [] {
             QCoreApplication::setOrganizationName(QStringLiteral(ORVO_COMPANY_NAME));
             QCoreApplication::setApplicationName(QStringLiteral(ORVO_PRODUCT_NAME));
             QCoreApplication::setApplicationVersion(QStringLiteral(ORVO_VERSION));
         }},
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
    return result;
}

struct RunningApp::Impl {
    // The destructor ends the QML engine, then the provider scope; the
    // image cache the engine used and the store go after them.
    std::unique_ptr<ProviderScope> providers;
    std::unique_ptr<PreferencesStore> prefs;
    NetworkImageCacheFactory imageCache;
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<PointerHider> pointerHider; // TV mode only
    QQuickWindow *window = nullptr;
    bool readyToShow = false;
};

RunningApp::RunningApp() : d(std::make_unique<Impl>()) {}

RunningApp::~RunningApp()
{
    d->pointerHider.reset();
    d->engine.reset();
    d->providers.reset();
}

QQuickWindow *RunningApp::window() const { return d->window; }

ProviderScope &RunningApp::providers() const { return *d->providers; }

void RunningApp::windowReadyToShow()
{
    if (d->readyToShow)
        return;
    d->readyToShow = true;
    emit readyToShow();
}

QString launchPlaylistArgument(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-')))
            continue;
        // A file manager hands a file over as a file: address (%U): its path,
        // as the user would type it; any other address as given.
        if (argument.contains(QLatin1String("://"))) {
            const QUrl url(argument);
            return url.isLocalFile() ? url.toLocalFile() : argument;
        }
        return QFileInfo(argument).absoluteFilePath();
    }
    return {};
}

std::unique_ptr<RunningApp> runMain(const PlatformServices &services, const StartOptions &options)
{
    std::unique_ptr<RunningApp> app(new RunningApp);
    RunningApp::Impl &d = *app->d;

    returnLargeBlocksToTheSystem();
    // 1. UI binding: the QML engine and the provider scope's home.
    d.providers = makeAppScope();
    if (!options.launchPlaylist.isEmpty()) {
        const QString playlist = options.launchPlaylist;
        d.providers->overrideWith(launchPlaylistProvider,
                                  [playlist](ProviderScope &) { return std::make_unique<QString>(playlist); });
    }
    qml_register_types_Orvo();
    if (!AppTheme::loadFonts())
        log(QStringLiteral("⚠️ No se pudieron cargar las fuentes de la aplicación."));

    // 2-3. Orientation and system UI mode: no such concepts on a desktop.
    // 4. Window manager.
    WindowManager &windows = d.providers->read(windowManagerProvider);
    // 5. Window preparation, not awaited: it runs once the window manager
    // reports the window ready to show. On Windows that is after the
    // engine's first frame, and the host's window is bound to the window
    // manager first (queued behind it). On Linux it is when the host shows
    // the window, at once: the preparation runs right then, so the window is
    // sized and placed before it is first seen. TV mode ends it full screen.
    const bool isTelevisionDevice = checkIsTelevisionDevice(options);
#ifdef _WIN32
    constexpr Qt::ConnectionType preparation = Qt::QueuedConnection;
#else
    constexpr Qt::ConnectionType preparation = Qt::DirectConnection;
#endif
    QObject::connect(app.get(), &RunningApp::readyToShow, app.get(),
                     [&windows, isTelevisionDevice] { windows.prepareStartupWindow(isTelevisionDevice); }, preparation);

    // 6. Media engine.
    if (!initializeMediaEngine())
        return nullptr;
    // 7. Cast: the sender speaks the protocol itself; there is no framework
    // to initialise.
    // 8. Audio session: the desktop's sound server needs no configuration.
    // 9. Preferences store, fully read.
    QString setAside;
    d.prefs = PreferencesStore::open(services.preferencesFolder, &setAside);
    if (!setAside.isEmpty())
        log(QStringLiteral("⚠️ El archivo de preferencias no era JSON válido; se guardó aparte como %1 y se empieza sin sesión.")
                .arg(setAside));
    // 10. Television-device flag (worked out above: the window preparation
    // needs it).
    // 11. Root attached with exactly the two overrides.
    overrideStartupValues(*d.providers, *d.prefs, isTelevisionDevice);

    d.engine = std::make_unique<QQmlApplicationEngine>();
    d.engine->setNetworkAccessManagerFactory(&d.imageCache);
    // The screens of this engine take their services from the run's scope.
    d.providers->attachTo(*d.engine);
    d.engine->addImportPath(QStringLiteral("qrc:/"));
    for (const QString &path : options.qmlImportPaths)
        d.engine->addImportPath(path);
    d.engine->load(QUrl(QStringLiteral("qrc:/Orvo/OrvoApp.qml")));
    if (d.engine->rootObjects().isEmpty())
        return nullptr;
    d.window = qobject_cast<QQuickWindow *>(d.engine->rootObjects().first());
    if (!d.window)
        return nullptr;
    windows.setWindow(d.window);
    d.providers->read(appLifecycleProvider).watchWindow(d.window);
    if (isTelevisionDevice)
        d.pointerHider = std::make_unique<PointerHider>(d.providers->read(inputModeProvider),
                                                        d.providers->read(schedulerProvider));
    StallReporter::installIfRequested(d.window);
    if (startupTraceEnabled()) {
        auto reported = std::make_shared<bool>(false);
        QObject::connect(d.window, &QQuickWindow::frameSwapped, d.window, [reported] {
            if (*reported)
                return;
            *reported = true;
            traceStartup(QStringLiteral("first frame on screen %1 ms after process start (%2 ms after the library took over)")
                             .arg(msSinceProcessStart())
                             .arg(g_sinceStart.elapsed()));
        }, Qt::DirectConnection);
    }
    QObject::connect(&d.providers->read(navigatorProvider), &Navigator::quitRequested, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    startMediaControls(*d.providers);
    return app;
}

} // namespace orvo
