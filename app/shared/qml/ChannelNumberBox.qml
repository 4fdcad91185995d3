import QtQuick
import Orvo

// The box of a channel number being typed ("1 2 _"), at the top right of a
// screen. While it shows it holds the focus, so Enter, Backspace and Escape
// reach the entry rather than the element behind it; every key goes to
// `handleKey` (a function of the key that the screen's state provides).
Rectangle {
    id: box
    objectName: "channelNumberBox"

    property string text: ""
    property var handleKey: null

    visible: text !== ""
    width: label.implicitWidth + 40
    height: 64
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.8)
    border.color: Theme.primary
    border.width: 2

    Text {
        id: label
        objectName: "channelNumberText"
        anchors.centerIn: parent
        text: box.text
        color: "white"
        font.family: Theme.fontFamily
        font.pixelSize: 32
        font.weight: Font.DemiBold
    }

    Keys.onPressed: (event) => {
        event.accepted = true
        if (!event.isAutoRepeat && box.handleKey)
            box.handleKey(event.key)
    }
}
