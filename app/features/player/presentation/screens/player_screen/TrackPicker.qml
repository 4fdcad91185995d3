import QtQuick
import QtQuick.Controls
import Orvo
// Qt 6.4's qmllint misreads some lines here (ids in a deferred contentItem, ids seen from inline
// delegates, arrays typed as QVariantList); they are silenced where they stand.

// "Audio y subtítulos": a modal sheet from the bottom of the window listing
// the stream's audio tracks, then "Sin subtítulos" and the subtitle tracks,
// the ones that play ticked. Up and Down move between the rows, Enter or
// Select chooses one (the sheet then closes), Escape or Back closes it
// without a choice.
Popup {
    id: sheet
    objectName: "trackPicker"

    // A TrackListModel (roles kind, trackId, label, selected, section).
    property var tracks: null
    readonly property alias list: rows
    signal trackChosen(int index)

    parent: Overlay.overlay
    modal: true
    focus: true
    dim: true
    x: 0
    width: parent ? parent.width : 0
    y: parent ? parent.height - height : 0
    height: Math.min(content.implicitHeight, parent ? parent.height * 0.7 : content.implicitHeight)
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 200; easing.type: Easing.OutCubic }
    }

    background: Rectangle {
        color: "#303030"
        radius: 12
        // Square corners along the window's bottom edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
    }

    contentItem: FocusScope { // qmllint disable
        id: content
        implicitHeight: header.implicitHeight + rows.contentHeight + 40
        focus: true

        Keys.onPressed: (event) => {
            if (event.isAutoRepeat)
                return
            if (event.key === Qt.Key_Escape || App.isBackRequest(event.key, false)) {
                sheet.close()
                event.accepted = true
            }
        }

        Text {
            id: header
            objectName: "trackPickerHeader"
            x: 16
            y: 16
            text: "Audio y subtítulos"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        ListView {
            id: rows
            objectName: "trackList"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.topMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            clip: true
            focus: true
            keyNavigationEnabled: true
            keyNavigationWraps: false
            boundsBehavior: Flickable.StopAtBounds
            model: sheet.tracks
            section.property: "section"
            section.delegate: Text {
                required property string section
                leftPadding: 16
                topPadding: 10
                bottomPadding: 4
                text: section
                color: "#9E9E9E"
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }

            delegate: ItemDelegate {
                id: row
                required property int index
                required property string label
                required property bool selected

                objectName: "track_" + index
                width: ListView.view.width
                focusPolicy: Qt.NoFocus
                readonly property bool focusShown: ListView.isCurrentItem && rows.activeFocus && App.focusVisible // qmllint disable
                leftPadding: 16
                rightPadding: 16
                topPadding: 8
                bottomPadding: 8

                background: Rectangle {
                    color: row.focusShown ? Qt.rgba(1, 1, 1, 0.16)
                                          : (row.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
                    border.color: Theme.primary
                    border.width: row.focusShown ? 2 : 0
                    radius: 4
                }

                contentItem: Row {
                    spacing: 16
                    Text {
                        objectName: "trackTick"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        text: row.selected ? "\ue5ca" : "" // check
                        font.family: Theme.iconFont
                        font.pixelSize: 22
                        color: Theme.primary
                    }
                    Text {
                        objectName: "trackLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        // Track names come from the stream: plain text only.
                        textFormat: Text.PlainText
                        text: row.label
                        color: "white"
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                    }
                }

                onClicked: sheet.choose(row.index) // qmllint disable
            }

            Keys.onPressed: (event) => {
                if (event.isAutoRepeat)
                    return
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
                    if (rows.currentIndex >= 0)
                        sheet.choose(rows.currentIndex)
                    event.accepted = true
                }
            }
        }
    }

    function choose(index) {
        sheet.close()
        sheet.trackChosen(index)
    }

    // The sheet opens on the audio track that plays.
    onOpened: {
        const current = sheet.tracks ? Math.max(0, sheet.tracks.firstSelectedRow()) : 0
        rows.currentIndex = current
        rows.positionViewAtIndex(current, ListView.Contain)
        rows.forceActiveFocus()
    }
}
