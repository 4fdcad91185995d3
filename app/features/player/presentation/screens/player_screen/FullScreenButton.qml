import QtQuick
import QtQuick.Controls
import Orvo

// Round button in the bottom right corner that toggles full screen. It fades
// out with the controls and then ignores the pointer.
AbstractButton {
    id: button
    property bool shown: true
    property bool fullScreen: false

    width: 56
    height: 56
    padding: 0
    opacity: shown ? 1 : 0
    enabled: shown
    focusPolicy: Qt.TabFocus
    Behavior on opacity { NumberAnimation { duration: 300 } }

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.7)
        border.color: "white"
        border.width: button.activeFocus && App.focusVisible ? 2 : 0
        FocusOverlay { radius: parent.radius; shown: button.activeFocus }
    }
    contentItem: Text {
        objectName: "fullScreenIcon"
        text: button.fullScreen ? "\ue5d1" : "\ue5d0" // fullscreen_exit / fullscreen
        font.family: Theme.iconFont
        font.pixelSize: 32
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
