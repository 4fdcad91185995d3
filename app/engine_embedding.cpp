// The library's side of the engine embedding boundary (orvo_embedding.h),
// over Qt: the engine is the Qt application with the running app of main.cpp,
// the view is the root application's Qt Quick window.
//
// The Windows runner waits for a first frame before it shows the view, which
// stays hidden until then. Qt Quick renders a hidden window only through
// QQuickWindow::grabWindow(), which draws the scene offscreen: there that
// render is the engine's first frame. The Linux host shows the view at once
// instead (its native window is cleared to the dark background until the
// scene is drawn), so its first frame is the first one on screen. Later frames
// are the window's swapped frames.
#include "orvo_embedding.h"

#include "command_line.h"
#include "core/platform/window_manager.h"
#include "core/providers/platform_providers.h"
#include "features/player/data/media_library.h"
#include "main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellscalingapi.h>
#else
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

struct OrvoEngine;

struct OrvoPluginRegistrar {
    OrvoEngine *engine = nullptr;
};

struct OrvoView {
    QPointer<QQuickWindow> window;
    OrvoEngine *engine = nullptr;
};

struct OrvoEngine {
    std::unique_ptr<orvo::RunningApp> app;
    OrvoView *view = nullptr;
    std::vector<std::string> arguments; // handed over by the host: start-up reads the TV flag and the playlist from them
    std::vector<std::unique_ptr<OrvoPluginRegistrar>> registrars;
    OrvoVoidCallback nextFrame = nullptr;
    void *nextFrameData = nullptr;
    bool drewFirstFrame = false;
    // Swapped frames are watched only while someone waits for one.
    QObject *frameContext = nullptr;
    QMetaObject::Connection frameWatch;
    bool offscreenFramePending = false;
};

struct OrvoViewController {
    OrvoEngine engine;
    OrvoView view;
    std::unique_ptr<QObject> context; // continuations bound to this controller
};

namespace {

constexpr const char *kFailureLine = "Failed to create view controller.\n";

bool g_creatingApplication = false;
QElapsedTimer g_sinceCreate; // for ORVO_TRACE_STARTUP
QtMessageHandler g_previousHandler = nullptr;

// Qt ends the process with qFatal when it cannot start its platform (no
// display, no platform plug-in): while the application is being created,
// that is a view controller that cannot be created.
void fatalAsFailedStart(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && g_creatingApplication) {
        std::fprintf(stderr, "%s\n%s", qPrintable(message), kFailureLine);
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(1);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The running executable (the host), found without Qt so that paths can be
// resolved before the Qt application exists.
const std::string &programPath()
{
    static const std::string path = [] {
#ifdef _WIN32
        wchar_t buffer[MAX_PATH * 4];
        const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
        return QString::fromWCharArray(buffer, int(n)).toStdString();
#else
        return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString();
#endif
    }();
    return path;
}

// The one Qt application of the process, created on first need and kept.
QGuiApplication *ensureApplication()
{
    if (auto *existing = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return existing;

    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    static std::string argv0 = programPath();
    static char *argv[] = {argv0.data(), nullptr};
    static int argc = 1;
    g_creatingApplication = true;
    g_previousHandler = qInstallMessageHandler(fatalAsFailedStart);
    auto *app = new QGuiApplication(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    g_creatingApplication = false;
    // libmpv requires the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // libmpv loads while the screens' services are set up. (Started any
    // earlier, it would only hold up the platform plug-in's own loading.)
    orvo::startLoadingMediaLibrary();
    return app;
}

// A path of the engine project, relative to the executable's folder.
QString resolveBesideExecutable(const char *relative)
{
    if (!relative || !*relative)
        return {};
    const QString path = QDir::fromNativeSeparators(QString::fromUtf8(relative));
    if (QDir::isAbsolutePath(path))
        return path;
    return QDir(QFileInfo(QString::fromStdString(programPath())).absolutePath()).filePath(path);
}

void frameDrawn(OrvoEngine *engine);

void watchFrames(OrvoEngine *engine, bool on)
{
    QQuickWindow *window = engine->view ? engine->view->window.data() : nullptr;
    if (!on || !window || !engine->frameContext) {
        QObject::disconnect(engine->frameWatch);
        engine->frameWatch = {};
        return;
    }
    if (engine->frameWatch)
        return;
    // Queued: swaps are reported on the render thread.
    engine->frameWatch = QObject::connect(window, &QQuickWindow::frameSwapped, engine->frameContext,
                                          [engine] { frameDrawn(engine); }, Qt::QueuedConnection);
}

// Runs the host's next-frame callback once, then reports the window ready to
// show to the application's window preparation (after the first frame).
void frameDrawn(OrvoEngine *engine)
{
    const bool first = !engine->drewFirstFrame;
    engine->drewFirstFrame = true;
    if (first && qEnvironmentVariableIsSet("ORVO_TRACE_STARTUP"))
        std::fprintf(stderr, "orvo: engine drew its first frame %lld ms after the view controller was created\n",
                     (long long)g_sinceCreate.elapsed());
    OrvoVoidCallback callback = engine->nextFrame;
    void *data = engine->nextFrameData;
    engine->nextFrame = nullptr;
    engine->nextFrameData = nullptr;
    if (callback)
        callback(data);
    if (first && engine->app)
        engine->app->windowReadyToShow();
    watchFrames(engine, engine->nextFrame != nullptr);
}

QStringList argumentList(int argc, const char *const *argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromUtf8(argv && argv[i] ? argv[i] : "");
    return list;
}

#ifndef _WIN32
// An X window shows its background until its first frame is drawn; Qt leaves
// it unset, which shows whatever lay there before (often light). The theme's
// screen background is black.
void clearToDarkBackground(QQuickWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return; // not on X (Wayland shows nothing until the first frame)
    const uint32_t black = window->format().alphaBufferSize() > 0 ? 0xFF000000u : 0x000000u;
    xcb_change_window_attributes(x11->connection(), xcb_window_t(window->winId()), XCB_CW_BACK_PIXEL, &black);
    xcb_flush(x11->connection());
}
#endif

#ifdef _WIN32
// The host's top-level window that holds the view (the view itself until the
// host has attached it).
HWND topLevelOf(QQuickWindow *view)
{
    return GetAncestor(reinterpret_cast<HWND>(view->winId()), GA_ROOT);
}
#endif

} // namespace

extern "C" {

uint32_t OrvoGetDpiForMonitor(OrvoNativeMonitor monitor)
{
#ifdef _WIN32
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (FAILED(GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return 96;
    return dpiX;
#else
    Q_UNUSED(monitor);
    ensureApplication();
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? uint32_t(qRound(screen->devicePixelRatio() * 96.0)) : 96;
#endif
}

void OrvoResyncOutputStreams(void)
{
#ifdef _WIN32
    // This library's C runtime has its own standard streams.
    FILE *unused = nullptr;
    freopen_s(&unused, "CONOUT$", "w", stdout);
    freopen_s(&unused, "CONOUT$", "w", stderr);
#endif
}

bool OrvoHandleCommandLine(int argc, const char *const *argv, int *exitCode)
{
    int code = 0;
    if (!orvo::answerCommandLine(argumentList(argc, argv), &code))
        return false;
    if (exitCode)
        *exitCode = code;
    return true;
}

OrvoViewControllerRef OrvoViewControllerCreate(int width, int height, const OrvoEngineProject *project)
{
    g_sinceCreate.start();
    if (!project || width <= 0 || height <= 0) {
        std::fputs(kFailureLine, stderr);
        return nullptr;
    }
    // The asset folder of a deployment holds Qt's QML modules and plug-ins
    // when they do not sit beside Qt itself (the Windows package); plug-in
    // paths count only when added before the application exists. Qt takes its
    // ICU data from the system: the ICU path is not needed here.
    orvo::StartOptions options;
    const QString assets = resolveBesideExecutable(project->assets_path);
    if (!assets.isEmpty() && QFileInfo(assets).isDir()) {
        options.qmlImportPaths << assets;
        QCoreApplication::addLibraryPath(assets);
    }
    if (!ensureApplication()) {
        std::fputs(kFailureLine, stderr);
        return nullptr;
    }
    auto controller = std::make_unique<OrvoViewController>();
    controller->context = std::make_unique<QObject>();
    OrvoEngine &engine = controller->engine;
    for (int i = 0; i < project->entrypoint_argc; ++i)
        engine.arguments.emplace_back(project->entrypoint_argv[i] ? project->entrypoint_argv[i] : "");
    // The host has let OrvoHandleCommandLine answer the arguments already;
    // what remains for the run is the TV flag and the playlist to open.
    const orvo::CommandLine commandLine =
        orvo::parseCommandLine(argumentList(project->entrypoint_argc, project->entrypoint_argv));
    options.isTelevisionDevice = orvo::televisionDeviceFlag(commandLine, qgetenv("ORVO_TV"));
    options.launchPlaylist = orvo::launchPlaylistArgument(commandLine.positional);

    engine.app = orvo::runMain(orvo::registerPlatformServices(), options);
    QQuickWindow *window = engine.app ? engine.app->window() : nullptr;
    if (!window) {
        engine.app.reset();
        std::fputs(kFailureLine, stderr);
        return nullptr;
    }
#ifdef _WIN32
    // A child of the host's window: no frame of its own.
    window->setFlags(window->flags() | Qt::FramelessWindowHint);
#endif
    const qreal ratio = window->devicePixelRatio() > 0 ? window->devicePixelRatio() : 1.0;
    window->resize(qMax(1, qRound(width / ratio)), qMax(1, qRound(height / ratio)));
    (void)window->winId(); // the native view exists from here on
#ifndef _WIN32
    clearToDarkBackground(window);
#endif

    controller->view.window = window;
    controller->view.engine = &engine;
    engine.view = &controller->view;
    engine.frameContext = controller->context.get();
    watchFrames(&engine, true); // until the first frame
    return controller.release();
}

void OrvoViewControllerDestroy(OrvoViewControllerRef controller)
{
    if (!controller)
        return;
    controller->context.reset(); // no callback after this point
    controller->engine.frameContext = nullptr;
    controller->engine.nextFrame = nullptr;
    controller->engine.app.reset();
    delete controller;
}

OrvoEngineRef OrvoViewControllerGetEngine(OrvoViewControllerRef controller)
{
    return controller && controller->engine.app ? &controller->engine : nullptr;
}

OrvoViewRef OrvoViewControllerGetView(OrvoViewControllerRef controller)
{
    return controller && controller->view.window ? &controller->view : nullptr;
}

void OrvoViewControllerForceRedraw(OrvoViewControllerRef controller)
{
    if (!controller || !controller->view.window)
        return;
    QQuickWindow *window = controller->view.window;
    if (window->isExposed()) {
        window->update();
        return;
    }
#ifndef _WIN32
    // Shown at once on Linux: its first frame comes when the window is
    // exposed; nothing is drawn offscreen.
    window->update();
#else
    OrvoEngine *engine = &controller->engine;
    if (engine->offscreenFramePending)
        return;
    engine->offscreenFramePending = true;
    // On the event loop, as a frame would be.
    QTimer::singleShot(0, controller->context.get(), [engine] {
        engine->offscreenFramePending = false;
        QQuickWindow *view = engine->view ? engine->view->window.data() : nullptr;
        if (!view)
            return;
        if (view->isExposed()) {
            view->update();
            return;
        }
        (void)view->grabWindow(); // draws the scene offscreen
        frameDrawn(engine);
    });
#endif
}

bool OrvoViewControllerHandleTopLevelWindowProc(OrvoViewControllerRef controller, OrvoNativeWindow window,
                                                uint32_t message, uintptr_t wparam, intptr_t lparam,
                                                intptr_t *result)
{
    Q_UNUSED(message);
    Q_UNUSED(wparam);
    Q_UNUSED(lparam);
    Q_UNUSED(result);
#ifdef _WIN32
    // The first message after the host attached the view: Qt learns that its
    // window is now a child of the host's (sizes and focus follow the host).
    QQuickWindow *view = controller ? controller->view.window.data() : nullptr;
    if (view && window && !view->parent() && topLevelOf(view) == reinterpret_cast<HWND>(window))
        view->setParent(QWindow::fromWinId(WId(window)));
#else
    Q_UNUSED(controller);
    Q_UNUSED(window);
#endif
    // Qt handles its own window's messages; none of the host's are taken.
    return false;
}

OrvoNativeWindow OrvoViewGetNativeWindow(OrvoViewRef view)
{
    return view && view->window ? OrvoNativeWindow(view->window->winId()) : 0;
}

void OrvoViewShow(OrvoViewRef view)
{
    if (!view || !view->window)
        return;
    // Where the host shows the view itself (Linux), the window is ready to
    // show now: the start-up preparation sizes, centres and shows it (full
    // screen in TV mode) before it is first seen.
    if (view->engine && view->engine->app)
        view->engine->app->windowReadyToShow();
    if (!view->window->isVisible()) {
        view->window->show();
        view->window->requestActivate();
    }
    if (qEnvironmentVariableIsSet("ORVO_TRACE_STARTUP"))
        std::fprintf(stderr, "orvo: window shown %lld ms after the view controller was created\n",
                     (long long)g_sinceCreate.elapsed());
}

OrvoPluginRegistrarRef OrvoEngineGetPluginRegistrar(OrvoEngineRef engine, const char *pluginName)
{
    if (!engine || !pluginName)
        return nullptr;
    auto registrar = std::make_unique<OrvoPluginRegistrar>();
    // The name picks nothing here: every plug-in's entry point knows its own
    // work (see the registration functions below).
    registrar->engine = engine;
    engine->registrars.push_back(std::move(registrar));
    return engine->registrars.back().get();
}

void OrvoEngineSetNextFrameCallback(OrvoEngineRef engine, OrvoVoidCallback callback, void *userData)
{
    if (!engine)
        return;
    engine->nextFrame = callback;
    engine->nextFrameData = callback ? userData : nullptr;
    watchFrames(engine, callback != nullptr || !engine->drewFirstFrame);
}

void OrvoEngineReloadSystemFonts(OrvoEngineRef engine)
{
    if (!engine || !qApp)
        return;
    // Qt has no public call that re-scans the system's fonts; announcing the
    // change makes Qt Quick lay its texts out again with what it finds.
    emit qApp->fontDatabaseChanged();
}

int OrvoEngineRunEventLoop(OrvoEngineRef engine)
{
    if (!engine || !qApp)
        return 1;
    return QGuiApplication::exec();
}

} // extern "C"

extern "C" {

// The host registers five plug-ins, as the contract says; four of them have
// nothing to do in this library, so their entry points only exist for the
// host to call:
// - media libraries: libmpv is opened and initialised by main;
// - video output: the video item (MpvVideoItem) is a type of the QML module;
// - permissions: the desktop has no runtime permissions to ask for;
// - screen information: displays and their geometry come from Qt's screens.
void OrvoMediaLibsPluginRegisterWithRegistrar(OrvoPluginRegistrarRef) {}
void OrvoVideoOutputPluginRegisterWithRegistrar(OrvoPluginRegistrarRef) {}
void OrvoPermissionsPluginRegisterWithRegistrar(OrvoPluginRegistrarRef) {}
void OrvoScreenInfoPluginRegisterWithRegistrar(OrvoPluginRegistrarRef) {}

// Binds the application's window manager to the host's window: the view
// itself where it is the top-level window; on Windows, the host's top-level
// window that holds it.
void OrvoWindowManagerPluginRegisterWithRegistrar(OrvoPluginRegistrarRef registrar)
{
    if (!registrar || !registrar->engine || !registrar->engine->view || !registrar->engine->app)
        return;
#ifdef _WIN32
    OrvoEngine *engine = registrar->engine;
    // The host attaches the view after registering the plug-ins: bind when
    // the window is ready to show, which comes after the first frame.
    QObject::connect(engine->app.get(), &orvo::RunningApp::readyToShow, engine->app.get(), [engine] {
        QQuickWindow *view = engine->view ? engine->view->window.data() : nullptr;
        if (!view || !engine->app)
            return;
        if (HWND top = topLevelOf(view); top && top != reinterpret_cast<HWND>(view->winId()))
            engine->app->providers().read(orvo::windowManagerProvider).setWindow(QWindow::fromWinId(WId(top)));
    });
#else
    registrar->engine->app->providers().read(orvo::windowManagerProvider).setWindow(registrar->engine->view->window);
#endif
}

} // extern "C"
