import QtQuick
import QtQuick.Controls
import Orvo

// Back button, channel name and (outside the TV layout) the Cast button,
// on a gradient that fades downwards. Taps that hit no button stop here.
Item {
    id: bar
    property string channelName: ""
    property bool showCastButton: false
    signal back()
    signal cast()
    readonly property alias backButton: backButton
    readonly property alias castButton: castButton

    height: 88

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.8) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 12
        spacing: 8

        IconButton {
            id: backButton
            glyphSize: 26
            hoverShade: 0.12
            focusShade: 0.25
            objectName: "backButton"
            glyph: "\ue5c4" // arrow_back
            tip: "Volver"
            onClicked: bar.back()
        }
        Text {
            objectName: "channelName"
            anchors.verticalCenter: backButton.verticalCenter
            width: parent.width - backButton.width - (castButton.visible ? castButton.width + parent.spacing : 0) - parent.spacing
            text: bar.channelName
            color: "white"
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        IconButton {
            id: castButton
            glyphSize: 26
            hoverShade: 0.12
            focusShade: 0.25
            objectName: "castButton"
            visible: bar.showCastButton
            glyph: "\ue307" // cast
            tip: "Enviar a Chromecast"
            onClicked: bar.cast()
        }
    }
}
