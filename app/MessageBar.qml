import QtQuick
import Orvo

// Transient message at the bottom of the window (one at a time; a new one
// replaces the shown one).
Item {
    id: root
    property string text: ""
    property bool centered: false

    function show(message, durationMs, centerText) {
        root.text = message
        root.centered = centerText
        bar.opacity = 1
        hideTimer.interval = durationMs
        hideTimer.restart()
    }

    Timer {
        id: hideTimer
        onTriggered: bar.opacity = 0
    }

    Rectangle {
        id: bar
        objectName: "messageBar"
        opacity: 0
        visible: opacity > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: label.implicitHeight + 28
        color: "#323232"
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Text {
            id: label
            objectName: "messageBarText"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: root.centered ? Text.AlignHCenter : Text.AlignLeft
            text: root.text
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }
}
