// The yardstick of ORVO's start-up: the least a Qt Quick Controls program
// shows (Material style, a title, two fields, a button), built in the same
// tree with the same Qt. Prints "first frame" on stderr when its first frame
// is on screen; bench_startup runs it beside ORVO.
//
// With --mpv it is the floor of any program that keeps ORVO's start-up order:
// libmpv is opened on a worker as soon as the application exists and is
// loaded and checked (an instance created and initialised) before the root is
// attached, as ORVO does.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <mpv/client.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace {

// Opens libmpv and checks it: false when it cannot be used.
bool checkMediaLibrary(void *handle)
{
    if (!handle)
        return false;
    auto create = reinterpret_cast<decltype(&mpv_create)>(dlsym(handle, "mpv_create"));
    auto setOption = reinterpret_cast<decltype(&mpv_set_option_string)>(dlsym(handle, "mpv_set_option_string"));
    auto initialize = reinterpret_cast<decltype(&mpv_initialize)>(dlsym(handle, "mpv_initialize"));
    auto destroy = reinterpret_cast<decltype(&mpv_terminate_destroy)>(dlsym(handle, "mpv_terminate_destroy"));
    if (!create || !setOption || !initialize || !destroy)
        return false;
    mpv_handle *probe = create();
    if (!probe)
        return false;
    for (const char *option : {"terminal", "config", "load-scripts", "ytdl", "input-default-bindings"})
        setOption(probe, option, "no");
    setOption(probe, "vo", "null");
    setOption(probe, "ao", "null");
    const bool ok = initialize(probe) >= 0;
    std::thread([destroy, probe] { destroy(probe); }).detach();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const bool withMpv = argc > 1 && std::strcmp(argv[1], "--mpv") == 0;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); // as ORVO does
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    void *mpv = nullptr;
    std::thread loader;
    if (withMpv)
        loader = std::thread([&mpv] { mpv = dlopen(ORVO_MPV_SONAME, RTLD_NOW | RTLD_LOCAL); });
    QQuickStyle::setStyle(QStringLiteral("Material"));
    if (withMpv) {
        loader.join();
        if (!checkMediaLibrary(mpv)) {
            std::fprintf(stderr, "libmpv cannot be used\n");
            return 1;
        }
    }
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
ApplicationWindow {
    visible: true
    width: 1280
    height: 720
    title: "ORVO"
    Material.theme: Material.Dark
    ColumnLayout {
        anchors.centerIn: parent
        Label { text: "Iniciar sesión"; font.pixelSize: 28 }
        TextField { placeholderText: "Usuario"; Layout.preferredWidth: 320 }
        TextField { placeholderText: "Contraseña"; echoMode: TextInput.Password; Layout.preferredWidth: 320 }
        Button { text: "Entrar"; Layout.fillWidth: true }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    bool reported = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&reported] {
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "first frame\n");
        }
    }, Qt::DirectConnection);
    return app.exec();
}
