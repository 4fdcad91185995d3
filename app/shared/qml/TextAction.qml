import QtQuick
import QtQuick.Controls
import Orvo
// Qt 6.4's qmllint misreads some lines here (ids in a deferred contentItem, ids seen from inline
// delegates, arrays typed as QVariantList); they are silenced where they stand.

// A flat button that shows its words, for menus, dialogs and forms: a hover
// shade with the pointer, a focus ring while the keyboard or a remote drives
// the screen, and Enter or the remote's Select press it as Space does.
ToolButton {
    id: action
    property string glyph: ""
    property bool selected: false
    property bool destructive: false
    // It presses itself on Enter: a screen that forwards its keys elsewhere
    // must not press it a second time.
    readonly property bool pressesOnEnter: true

    focusPolicy: Qt.StrongFocus
    leftPadding: 14
    rightPadding: 14
    implicitHeight: 44
    readonly property bool focusShown: activeFocus && App.focusVisible

    // Its natural size comes from the texts' own sizes only, so a button
    // that takes that size and one given a narrower width (the text elided)
    // both lay out in one pass.
    contentItem: Item { // qmllint disable
        implicitWidth: (glyphText.visible ? glyphText.implicitWidth + 8 : 0) + label.implicitWidth
        implicitHeight: Math.max(glyphText.implicitHeight, label.implicitHeight)
        Text {
            id: glyphText
            visible: action.glyph !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: action.glyph
            font.family: Theme.iconFont
            font.pixelSize: 20
            color: action.selected ? Theme.primary : "white"
        }
        Text {
            id: label
            x: glyphText.visible ? glyphText.implicitWidth + 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            text: action.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.max(0, Math.min(implicitWidth, parent.width - x))
            color: action.destructive ? Theme.error : (action.selected ? Theme.primary : "white")
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.weight: action.selected ? Font.DemiBold : Font.Normal
        }
    }
    background: Rectangle {
        radius: 10
        color: action.focusShown ? Qt.rgba(1, 1, 1, 0.20)
                                 : (action.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
        border.color: "white"
        border.width: action.focusShown ? 2 : 0
    }
    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
            action.clicked()
            event.accepted = true
        }
    }
    Accessible.name: text
}
