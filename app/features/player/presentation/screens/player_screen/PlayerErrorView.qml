import QtQuick
import QtQuick.Controls
import Orvo

// The final connection error, alone on black, with why (when the provider
// said, or when the player waits for the network) and the account's
// connections under it, a way back and a way to try the channel again.
// "Volver" holds the focus first; the arrows, Tab and Enter reach
// "Reintentar" beside it.
Rectangle {
    id: view
    property string message: ""
    // False: only "Volver" (nothing to try again).
    property bool retryVisible: true
    property string detail: ""
    property string connections: ""
    signal back()
    signal retry()
    readonly property alias backButton: backButton
    readonly property alias retryButton: retryButton

    color: "black"

    component ErrorButton: Button {
        id: button
        property string glyph
        property string label
        property bool filled: true
        focusPolicy: Qt.StrongFocus
        background: Rectangle {
            implicitWidth: 140
            implicitHeight: 44
            radius: 8
            color: button.filled ? Theme.primary : "transparent"
            border.color: button.activeFocus && App.focusVisible ? "white" : Theme.primary
            border.width: button.activeFocus && App.focusVisible ? 2 : (button.filled ? 0 : 1)
            FocusOverlay { radius: parent.radius; shown: button.activeFocus }
        }
        contentItem: Row {
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.glyph
                font.family: Theme.iconFont
                font.pixelSize: 20
                color: button.filled ? "black" : Theme.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: button.filled ? "black" : Theme.primary
            }
        }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "\ue001" // error_outline
            font.family: Theme.iconFont
            font.pixelSize: 64
            color: "red"
        }
        Text {
            objectName: "errorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.message
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 18
        }
        Text {
            objectName: "errorDetail"
            visible: text.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.detail
            textFormat: Text.PlainText
            color: "#E0E0E0"
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
        Text {
            objectName: "errorConnections"
            visible: text.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.connections
            textFormat: Text.PlainText
            color: "#9E9E9E"
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16

            ErrorButton {
                id: backButton
                objectName: "errorBackButton"
                focus: true
                glyph: "\ue5c4" // arrow_back
                label: "Volver"
                onClicked: view.back()
                KeyNavigation.right: retryButton
            }
            ErrorButton {
                id: retryButton
                objectName: "errorRetryButton"
                glyph: "\ue5d5" // refresh
                label: "Reintentar"
                visible: view.retryVisible
                filled: false
                onClicked: view.retry()
                KeyNavigation.left: backButton
            }
        }
    }
}
