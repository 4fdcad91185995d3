// The yardstick of ORVO's start-up: the least a Qt Quick Controls program
// shows (Material style, a title, two fields, a button), built in the same
// tree with the same Qt. Prints "first frame" on stderr when its first frame
// is on screen; bench_startup runs it beside ORVO.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); // as ORVO does
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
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
