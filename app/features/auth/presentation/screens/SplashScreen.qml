import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvo

// Product title and a busy indicator while the stored session is checked.
Rectangle {
    id: root
    color: "black"

    SplashScreenState { id: state }

    Column {
        anchors.centerIn: parent
        spacing: 32

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "ORVO"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 48
            font.weight: Font.Bold
        }

        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            Material.accent: Theme.primary
        }
    }

    // After the first frame has been drawn.
    Component.onCompleted: {
        if (root.Window.window)
            root.Window.window.frameSwapped.connect(root.firstFrame)
        else
            Qt.callLater(root.firstFrame)
    }
    property bool checked: false
    function firstFrame() {
        if (checked)
            return
        checked = true
        if (root.Window.window)
            root.Window.window.frameSwapped.disconnect(root.firstFrame)
        Qt.callLater(state.checkSession)
    }
}
