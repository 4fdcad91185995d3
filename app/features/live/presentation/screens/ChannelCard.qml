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
    required property bool isFavourite
    required property bool isGone
    required property string categoryName
    // The grid's cursor is on this card and the grid has the focus.
    property bool highlighted: false
    // Room after the card, across and down.
    property real spacing: 16

    signal clicked()
    // A right click: the card's small menu, at `point` (in the card).
    signal menuRequested(point point)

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
            // A channel the portal no longer lists: dimmed.
            opacity: cell.isGone ? 0.35 : 1
            anchors.margins: 8
            name: cell.name
            streamIcon: cell.streamIcon
            streamId: cell.streamId
            showsGuide: cell.drawHighlight || cell.hovered
            surroundColor: cell.drawHighlight ? "#202020" : "black"
        }

        // The search in every category: where the channel is filed.
        Text {
            objectName: "cardCategory"
            visible: cell.categoryName !== ""
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: star.left
            anchors.margins: 6
            text: cell.categoryName
            textFormat: Text.PlainText
            renderType: Text.NativeRendering // as the channel's name
            color: "#9E9E9E"
            font.family: Theme.fontFamily
            font.pixelSize: 11
            elide: Text.ElideRight
        }

        Text {
            id: star
            objectName: "favouriteStar"
            visible: cell.isFavourite
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 6
            text: "\ue838"
            font.family: Theme.iconFont
            font.pixelSize: 20
            color: "#FFC107"
        }

        Text {
            objectName: "unavailable"
            visible: cell.isGone
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            text: "No disponible"
            color: "#F44336"
            font.family: Theme.fontFamily
            font.pixelSize: 12
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: (mouse) => {
                if (mouse.button === Qt.RightButton)
                    cell.menuRequested(Qt.point(mouse.x, mouse.y))
                else
                    cell.clicked()
            }
        }
    }
}
