import QtQuick
import QtQuick.Controls
import Orvo

// A filled text field drawn from the theme, with a label that floats to the
// top once the field has the focus or a text, and a hint shown while it is
// focused and empty. Typing is accepted only while `editing` is true.
TextField {
    id: field
    property string label
    property string hint
    property bool editing: false
    // The focus came by the arrow keys: typing waits for Enter, Select or a
    // click (the remote's way).
    property bool arrivedByArrow: false

    readonly property bool labelFloats: activeFocus || text.length > 0

    readOnly: !editing
    color: "white"
    selectionColor: Theme.primary
    selectedTextColor: "black"
    font.family: Theme.fontFamily
    font.pixelSize: 16
    placeholderText: ""
    leftPadding: 16
    rightPadding: 16
    topPadding: 28
    bottomPadding: 10
    implicitHeight: 60
    verticalAlignment: TextInput.AlignVCenter
    passwordCharacter: "\u2022"

    background: Rectangle {
        radius: 12
        color: Theme.surfaceVariant
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Theme.primary : Theme.surfaceVariant
    }

    Text {
        id: labelText
        text: field.label
        color: Theme.onSurfaceVariant
        font.family: Theme.fontFamily
        font.pixelSize: field.labelFloats ? 12 : 16
        x: field.leftPadding
        y: field.labelFloats ? 9 : (field.height - height) / 2
        Behavior on y { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        Behavior on font.pixelSize { NumberAnimation { duration: 150 } }
    }

    Text {
        text: field.hint
        visible: field.activeFocus && field.text.length === 0
        color: Theme.onSurfaceVariant
        opacity: 0.7
        elide: Text.ElideRight
        width: field.width - field.leftPadding - field.rightPadding
        font: field.font
        x: field.leftPadding
        y: field.topPadding + (field.height - field.topPadding - field.bottomPadding - height) / 2
    }
}
