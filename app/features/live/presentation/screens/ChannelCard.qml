import QtQuick
import Orvo

// One cell of the home screen's channel grid: the card (logo, name and, when
// shown, the programme on now), followed by the grid's spacing. The cursor's
// frame is drawn on a TV device, and on the desktop while the keyboard drives
// the screen.
Item {
    id: cell

    required property int index
    required property string name
    required property string streamIcon
    required property string streamId
    // The grid's cursor is on this card and the grid has the focus.
    property bool highlighted: false
    // Room after the card, across and down.
    property real spacing: 16

    signal clicked()

    readonly property bool drawHighlight: highlighted && App.focusVisible
    readonly property bool hovered: cardHover.hovered

    HoverHandler {
        id: cardHover
    }

    Rectangle {
        id: card
        objectName: "card"
        width: Math.max(0, cell.width - cell.spacing)
        height: width
        radius: 12
        color: cell.drawHighlight ? "#202020" : "transparent"
        border.width: cell.drawHighlight ? 3 : 0
        border.color: Theme.primary

        ChannelCardContent {
            anchors.fill: parent
            anchors.margins: 8
            name: cell.name
            streamIcon: cell.streamIcon
            streamId: cell.streamId
            showsGuide: cell.drawHighlight || cell.hovered
            surroundColor: cell.drawHighlight ? "#202020" : "black"
        }

        MouseArea {
            anchors.fill: parent
            onClicked: cell.clicked()
        }
    }
}
