import QtQuick
import QtQuick.Controls
import Orvo

// The final connection error, alone on black, with a way back.
Rectangle {
    id: view
    property string message: ""
    signal back()
    readonly property alias backButton: backButton

    color: "black"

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
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 18
        }
        Button {
            id: backButton
            objectName: "errorBackButton"
            anchors.horizontalCenter: parent.horizontalCenter
            focus: true
            onClicked: view.back()
            background: Rectangle {
                implicitWidth: 140
                implicitHeight: 44
                radius: 8
                color: Theme.primary
                border.color: "white"
                border.width: backButton.activeFocus ? 2 : 0
            }
            contentItem: Row {
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\ue5c4" // arrow_back
                    font.family: Theme.iconFont
                    font.pixelSize: 20
                    color: "black"
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Volver"
                    font.family: Theme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: "black"
                }
            }
        }
    }
}
