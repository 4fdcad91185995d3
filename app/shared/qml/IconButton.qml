import QtQuick
import QtQuick.Controls
import Orvo

// A round button showing one glyph of the icon font, with a tooltip. The
// focus ring shows while the keyboard or a remote drives the screen; with
// the pointer, only the hover shade.
ToolButton {
    id: button
    property string glyph: ""
    property string tip: ""
    property int glyphSize: 24
    property real hoverShade: 0.08
    property real focusShade: 0.24
    // Enter and the remote's Select press the button, as Space does; off
    // where the screen routes those keys itself.
    property bool pressesOnEnter: false

    implicitWidth: 48
    implicitHeight: 48
    focusPolicy: Qt.StrongFocus
    contentItem: Text {
        text: button.glyph
        font.family: Theme.iconFont
        font.pixelSize: button.glyphSize
        color: "white"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    readonly property bool focusShown: activeFocus && App.focusVisible
    background: Rectangle {
        radius: width / 2
        color: button.focusShown ? Qt.rgba(1, 1, 1, button.focusShade)
                                 : (button.hovered ? Qt.rgba(1, 1, 1, button.hoverShade) : "transparent")
        border.color: "white"
        border.width: button.focusShown ? 2 : 0
        FocusOverlay { radius: parent.radius; shown: button.activeFocus }
    }
    Keys.onPressed: (event) => {
        if (!button.pressesOnEnter || event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            button.clicked()
            event.accepted = true
        }
    }
    ToolTip.text: tip
    ToolTip.visible: hovered && tip !== ""
    ToolTip.delay: 500
    Accessible.name: tip
}
