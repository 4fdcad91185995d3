import QtQuick
import QtQuick.Controls
import Orvo

// Product title and a busy indicator while the stored session is checked.
Rectangle {
    id: root
    color: "black"

    SplashScreenState {
        id: splashState
        providers: App.providers
    }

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

        ProgressRing {
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.primary
            strokeWidth: 2
        }
    }

    StackView.onRemoved: splashState.mounted = false
    Component.onCompleted: splashState.start(root)
}
