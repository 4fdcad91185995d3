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
    readonly property real axisWidth: width - headerWidth
    readonly property bool focusedRow: guide.focusedRow === index

    function xFor(ms) {
        return (ms - guide.viewStartMs) / guide.spanMs * axisWidth
    }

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

        // The blocks' items are kept while the row shows other blocks (the
        // model is their count): a row scrolled into view or a move in
        // time rebinds them rather than making them afresh.
        readonly property var blocks: row.guide.blocksFor(row.index, row.guide.viewStartMs,
                                                          row.guide.viewStartMs + row.guide.spanMs, row.guide.revision)
        Repeater {
            model: axis.blocks.length
            delegate: Rectangle {
                required property int index
                readonly property var modelData: axis.blocks[index] ?? ({}) // qmllint disable unqualified
                // Bound to the focus rather than read from the blocks, so
                // that a move of the focus only redraws two borders.
                readonly property bool focusedBlock: row.index === row.guide.focusedRow // qmllint disable unqualified
                    && modelData.startMs === row.guide.focusedStartMs
                x: Math.max(0, row.xFor(modelData.startMs)) + 1 // qmllint disable unqualified
                width: Math.max(2, Math.min(axis.width, row.xFor(modelData.endMs)) - x - 1) // qmllint disable unqualified
                height: axis.height // qmllint disable unqualified
                radius: 3
                color: modelData.kind === "now" ? "#243746"
                     : modelData.kind === "none" ? "#101010"
                     : modelData.kind === "past" ? "#151515" : "#1F1F1F"
                border.width: focusedBlock ? 2 : 0
                border.color: "#00A8FF"
                opacity: modelData.kind === "past" ? 0.55 : 1

                Text {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 6
                    verticalAlignment: Text.AlignVCenter
                    text: modelData.kind === "none" ? "" : modelData.title // qmllint disable unqualified
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: modelData.kind === "past" ? "#8A8A8A" : "white" // qmllint disable unqualified
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
                Text {
                    visible: modelData.kind === "archive" // qmllint disable unqualified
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
        // One handler for the row rather than one per block: rows are made
        // while the guide scrolls.
        TapHandler {
            onTapped: (point) => row.guide.clickAt(row.index,
                row.guide.viewStartMs + point.position.x / row.axisWidth * row.guide.spanMs)
        }
    }
}
