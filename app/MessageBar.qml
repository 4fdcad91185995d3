import QtQuick
import Orvo

// Transient message at the bottom of the window (one at a time; a new one
// replaces the shown one).
Item {
    id: root
    property string text: ""
    property bool centered: false
    // The shown bar's action button ("" for none) and its token.
    property string actionLabel: ""
    property int actionToken: 0
    signal actionTriggered(int token)

    function show(message, durationMs, centerText) {
        root.actionLabel = ""
        root.actionToken = 0
        root.text = message
        root.centered = centerText
        bar.opacity = 1
        hideTimer.interval = durationMs
        hideTimer.restart()
    }

    // A bar with an action; a persistent one stays until the action is
    // pressed or the bar is dismissed (a click on it).
    function showAction(message, durationMs, persistent, label, token) {
        root.actionLabel = label
        root.actionToken = token
        root.text = message
        root.centered = false
        bar.opacity = 1
        hideTimer.interval = durationMs
        if (persistent)
            hideTimer.stop()
        else
            hideTimer.restart()
    }

    function dismiss() {
        hideTimer.stop()
        bar.opacity = 0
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

        // A click on a bar with an action dismisses it.
        MouseArea {
            anchors.fill: parent
            enabled: root.actionLabel !== ""
            onClicked: root.dismiss()
        }

        Text {
            id: label
            objectName: "messageBarText"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16 + (action.visible ? action.width + 8 : 0)
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: root.centered ? Text.AlignHCenter : Text.AlignLeft
            text: root.text
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }

        Text {
            id: action
            objectName: "messageBarAction"
            visible: root.actionLabel !== ""
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.actionLabel
            color: Theme.primary
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.DemiBold
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                onClicked: {
                    root.dismiss()
                    root.actionTriggered(root.actionToken)
                }
            }
        }
    }
}
