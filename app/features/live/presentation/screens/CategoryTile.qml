import QtQuick
import Orvo

// One category entry of the home screen's left panel. The tile itself is the
// focus handle; the home screen decides what its actions do.
Item {
    id: tile

    property string categoryName: ""
    property bool isSelected: false
    property bool isFirst: false
    property bool isLast: false
    // Takes focus when first shown if nothing else on the screen holds it.
    property bool takesInitialFocus: isFirst
    // Asked once when the tile that takes the initial focus is built: take
    // focus only when nothing else on the screen holds it.
    property var canAutofocus: null

    signal tapped()
    signal arrowRight()
    signal arrowLeft()

    // Keyboard and mouse never put the desktop in touch mode.
    readonly property bool focused: activeFocus
    readonly property bool emphasised: isSelected || focused

    implicitHeight: 56 + 4
    activeFocusOnTab: true

    Rectangle {
        id: frame
        objectName: "tileFrame"
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: 8
        color: tile.isSelected ? "#1E1E1E" : "transparent"
        border.width: 2
        border.color: tile.focused ? "white" : "transparent"

        // The focus overlay, under the text.
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: "white"
            opacity: 0.24
            visible: tile.focused
        }
        FocusOverlay { radius: parent.radius; shown: tile.focused }

        Text {
            id: label
            objectName: "tileLabel"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            text: tile.categoryName
            textFormat: Text.PlainText
            color: tile.emphasised ? "white" : "#B0B0B0"
            font.family: Theme.fontFamily
            font.pixelSize: 16
            font.weight: tile.isSelected ? Font.DemiBold : Font.Normal
            elide: Text.ElideRight
        }
    }

    MouseArea {
        anchors.fill: frame
        onClicked: {
            tile.forceActiveFocus()
            tile.tapped()
        }
    }

    onActiveFocusChanged: {
        if (activeFocus && App.sounds)
            App.sounds.playClick()
    }

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        switch (event.key) {
        case Qt.Key_Return:
        case Qt.Key_Select:
            tile.tapped()
            event.accepted = true
            break
        case Qt.Key_Right:
            tile.arrowRight()
            event.accepted = true
            break
        case Qt.Key_Left:
            tile.arrowLeft()
            event.accepted = true
            break
        case Qt.Key_Down:
            // Focus stays on the last tile; elsewhere the list moves it.
            if (tile.isLast)
                event.accepted = true
            break
        default:
            break
        }
    }

    // Once built and placed: a tile cannot take focus while it is being
    // created.
    Component.onCompleted: {
        if (takesInitialFocus)
            // Qt 6.4 describes Qt.callLater to qmllint as a property, not a method.
            Qt.callLater(tile.autofocus) // qmllint disable type
    }
    function autofocus() {
        if (visible && canAutofocus && canAutofocus()) // qmllint disable type
            forceActiveFocus()
    }
}
