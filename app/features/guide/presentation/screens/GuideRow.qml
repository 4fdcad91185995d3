import QtQuick
import Orvo
// Qt 6.4's qmllint misreads ids seen from inline delegates as unqualified;
// those lines are silenced where they stand.

// One channel row of the guide: the channel's number, logo, name and archive
// mark, then its programmes as blocks laid out on the time axis. Only the
// blocks inside the two hours in view are made.
Item {
    id: row

    required property GuideScreenState guide
    required property int index
    required property string name
    required property string streamIcon
    // Width of the channel column; the rest is the time axis.
    required property real headerWidth
    // Blocks made a frame later than the row (see the Loader below).
    property bool blocksLater: false
    readonly property real axisWidth: width - headerWidth
    readonly property bool focusedRow: guide.focusedRow === index

    Rectangle {
        id: header
        width: row.headerWidth
        height: parent.height - 2
        color: row.focusedRow ? "#1E2A33" : "#141414"

        Text {
            id: number
            objectName: "channelNumber"
            x: 8
            width: 36
            anchors.verticalCenter: parent.verticalCenter
            text: row.guide.channelNumber(row.index)
            textFormat: Text.PlainText
            color: "#9E9E9E"
            font.family: Theme.fontFamily
            font.pixelSize: 13
            horizontalAlignment: Text.AlignRight
        }
        Image {
            id: logo
            objectName: "logo"
            x: 52
            width: 40
            height: 32
            anchors.verticalCenter: parent.verticalCenter
            source: row.streamIcon
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            sourceSize.width: 80
            sourceSize.height: 64
        }
        // Where there is no logo, or it cannot be had, the channel card's tv mark.
        Text {
            objectName: "logoPlaceholder"
            x: logo.x
            width: logo.width
            anchors.verticalCenter: parent.verticalCenter
            visible: row.streamIcon.length === 0 || logo.status === Image.Error
            text: "\ue639"
            horizontalAlignment: Text.AlignHCenter
            color: "#B0B0B0"
            font.family: Theme.iconFont
            font.pixelSize: 22
        }
        Text {
            x: 100
            width: parent.width - x - (archiveMark.visible ? 28 : 8)
            anchors.verticalCenter: parent.verticalCenter
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        Text {
            id: archiveMark
            objectName: "archiveMark"
            visible: row.guide.channelHasArchive(row.index)
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: "\ue889" // history
            color: "#00A8FF"
            font.family: Theme.iconFont
            font.pixelSize: 18
        }
    }

    Item {
        id: axis
        x: row.headerWidth
        width: row.axisWidth
        height: parent.height - 2
        clip: true

        // The blocks' items are kept while the row shows other blocks: a
        // row scrolled into view or a move in time rebinds them rather than
        // making them afresh. The Repeater's model is the most blocks the
        // row has shown, so that a row with fewer hides the rest instead of
        // the Repeater remaking every item whenever the count changes.
        readonly property var blocks: row.guide.blocksFor(row.index, row.guide.viewStartMs,
                                                          row.guide.viewStartMs + row.guide.spanMs, axis.width,
                                                          row.guide.revision)
        property int itemCount: 0
        onBlocksChanged: {
            if (blocks.length > itemCount)
                itemCount = blocks.length
        }
        // A row made while the guide scrolls (before the rows leaving the
        // view can be reused) shows its blocks a frame later rather than
        // holding up the frame that scrolls it in; a reused row keeps them.
        Loader {
            anchors.fill: parent
            asynchronous: row.blocksLater
            sourceComponent: Item {
                Repeater {
                    model: axis.itemCount // qmllint disable unqualified
                    delegate: Rectangle {
                        id: block
                        required property int index
                        readonly property var modelData: axis.blocks[index] ?? ({}) // qmllint disable unqualified
                        readonly property string kind: modelData.kind ?? ""
                        visible: kind !== ""
                        // Bound to the focus rather than read from the blocks, so
                        // that a move of the focus only redraws two borders.
                        readonly property bool focusedBlock: row.index === row.guide.focusedRow // qmllint disable unqualified
                            && modelData.startMs === row.guide.focusedStartMs
                        x: modelData.x ?? 0
                        width: modelData.width ?? 0
                        height: axis.height // qmllint disable unqualified
                        // Past programmes without archive are dimmed by their colours
                        // (the earlier look at 55% opacity over the black screen)
                        // rather than by an opacity the renderer weighs each frame.
                        color: kind === "now" ? "#243746"
                             : kind === "none" ? "#101010"
                             : kind === "past" ? "#0C0C0C" : "#1F1F1F"
                        border.width: focusedBlock ? 2 : 0
                        border.color: "#00A8FF"

                        Text {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 6
                            verticalAlignment: Text.AlignVCenter
                            text: block.modelData.title ?? "" // qmllint disable unqualified
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: block.kind === "past" ? "#4C4C4C" : "white" // qmllint disable unqualified
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                        }
                        Text {
                            visible: block.kind === "archive" // qmllint disable unqualified
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.top: parent.top
                            anchors.topMargin: 2
                            text: "\ue889"
                            color: "#00A8FF"
                            font.family: Theme.iconFont
                            font.pixelSize: 12
                        }
                    }
                }
            }
        }
        // One handler for the row rather than one per block: rows are made
        // while the guide scrolls.
        TapHandler {
            onTapped: (point) => row.guide.clickAt(row.index,
                row.guide.viewStartMs + point.position.x / row.axisWidth * row.guide.spanMs)
        }
    }
}
