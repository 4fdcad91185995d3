import QtQuick
import QtQuick.Controls
import Orvo
// Qt 6.4's qmllint misreads ids seen from inline delegates as unqualified;
// those lines are silenced where they stand.

// The guide ("Guía"): the channels of a category as rows, their programmes
// on a time axis of about two hours, a line at the current time, and the
// focused programme's texts above. The rules live in GuideScreenState; this
// view lays out, binds and forwards input.
FocusScope {
    id: root
    objectName: "guideScreen"
    property var args
    property string title: ""

    readonly property real headerWidth: 260
    // Shown: not covered by the player (or not on a stack at all).
    readonly property bool shown: root.StackView.view === null || root.StackView.status === StackView.Active
    readonly property real rowHeight: 60
    // The rows made for the guide's first frame show their blocks in it;
    // rows made later, while scrolling, fill theirs in a frame after.
    property bool firstFrameShown: false

    Timer {
        id: poolWarmed
        property bool done: false
        interval: 1000
        running: root.firstFrameShown
        onTriggered: done = true
    }

    Connections {
        target: root.Window.window
        enabled: !root.firstFrameShown
        function onFrameSwapped() { root.firstFrameShown = true }
    }

    GuideScreenState {
        id: guideState
        objectName: "guideState"
        providers: App.providers
        onFocusChanged: {
            list.positionViewAtIndex(guideState.focusedRow, ListView.Contain)
            root.reportFocusedRow()
        }
    }

    // What the full guide is asked for: the rows in view once scrolling has
    // settled, and the focused row first.
    GuideInterest {
        id: rowsInView
        objectName: "rowsInViewInterest"
        providers: App.providers
        kind: GuideInterest.FullListings
        priority: GuideInterest.Visible
        active: root.shown
    }
    GuideInterest {
        id: focusedRowInterest
        providers: App.providers
        kind: GuideInterest.FullListings
        priority: GuideInterest.Focused
        active: root.shown
    }

    function reportRowsInView() {
        if (list.count === 0) {
            rowsInView.clear()
            return
        }
        const first = Math.max(0, Math.floor(list.contentY / root.rowHeight))
        const last = Math.min(list.count - 1, Math.floor((list.contentY + list.height - 1) / root.rowHeight))
        rowsInView.showRows(guideState.channels, first, last)
    }
    function reportFocusedRow() {
        const i = guideState.focusedRow
        if (i >= 0 && i < list.count)
            focusedRowInterest.showRows(guideState.channels, i, i)
    }

    Component.onCompleted: {
        guideState.start(root.args, root.title)
        list.forceActiveFocus()
        reportRowsInView()
    }
    Component.onDestruction: guideState.teardown()

    Keys.onPressed: (event) => {
        if (App.isBackRequest(event.key, false) && !guideState.detailsShown) {
            if (!event.isAutoRepeat)
                guideState.close()
            event.accepted = true
            return
        }
        event.accepted = guideState.handleKey(event.key, event.isAutoRepeat)
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // ---- the focused programme ----
    Item {
        id: header
        objectName: "guideHeader"
        width: parent.width
        height: 150

        Text {
            id: screenTitle
            x: 24
            y: 14
            text: root.title.length > 0 ? "Guía · " + root.title : "Guía"
            textFormat: Text.PlainText
            color: "#9E9E9E"
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
        Text {
            id: programmeTitle
            objectName: "focusedTitle"
            x: 24
            anchors.top: screenTitle.bottom
            anchors.topMargin: 8
            width: parent.width - 48
            text: guideState.focusedTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 24
            font.weight: Font.DemiBold
        }
        Text {
            id: programmeTimes
            objectName: "focusedTimes"
            x: 24
            anchors.top: programmeTitle.bottom
            anchors.topMargin: 4
            text: guideState.focusedTimes + (guideState.focusedStatus.length > 0 ? "  ·  " + guideState.focusedStatus : "")
            textFormat: Text.PlainText
            color: "#00A8FF"
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        Text {
            x: 24
            anchors.top: programmeTimes.bottom
            anchors.topMargin: 6
            width: parent.width - 48
            text: guideState.focusedDescription
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "#BDBDBD"
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }
    }

    // ---- the time axis: half-hour marks ----
    Item {
        id: timeAxis
        objectName: "timeAxis"
        anchors.top: header.bottom
        x: root.headerWidth
        width: parent.width - root.headerWidth
        height: 28
        clip: true

        Repeater {
            model: 5
            delegate: Item {
                required property int index
                readonly property double markMs: guideState.viewStartMs // qmllint disable unqualified
                    - (guideState.viewStartMs % 1800000) + index * 1800000
                x: (markMs - guideState.viewStartMs) / guideState.spanMs * timeAxis.width // qmllint disable unqualified
                height: timeAxis.height // qmllint disable unqualified
                Rectangle {
                    width: 1
                    height: parent.height
                    color: "#3A3A3A"
                }
                Text {
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: Qt.formatTime(new Date(parent.markMs), "HH:mm")
                    color: "#BDBDBD"
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
    }

    // ---- the rows ----
    ListView {
        id: list
        objectName: "guideRows"
        anchors.top: timeAxis.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        focus: true
        model: guideState.channels
        // For a moment after the first frame a page of rows beyond the view
        // is made in the background; released, they wait in the reuse pool
        // so that the first scrolls rebind rows instead of making them.
        cacheBuffer: root.firstFrameShown && !poolWarmed.done ? height : 0
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        onHeightChanged: guideState.setRowsPerPage(Math.max(1, Math.floor(height / root.rowHeight)))
        onContentYChanged: root.reportRowsInView()
        onCountChanged: root.reportRowsInView()

        delegate: GuideRow {
            guide: guideState // qmllint disable unqualified
            headerWidth: root.headerWidth // qmllint disable unqualified
            blocksLater: root.firstFrameShown // qmllint disable unqualified
            width: list.width // qmllint disable unqualified
            height: root.rowHeight // qmllint disable unqualified
        }

        // Shift+wheel moves in time; the plain wheel scrolls the channels.
        WheelHandler {
            acceptedModifiers: Qt.ShiftModifier
            onWheel: (event) => {
                const steps = (event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x) / 120
                guideState.scrollTime(-steps * 15 * 60 * 1000)
            }
        }
        // A horizontal drag moves in time.
        DragHandler {
            id: timeDrag
            target: null
            xAxis.enabled: true
            yAxis.enabled: false
            property real lastX: 0
            onActiveChanged: lastX = 0
            onTranslationChanged: {
                const dx = translation.x - lastX
                lastX = translation.x
                guideState.scrollTime(-dx / (list.width - root.headerWidth) * guideState.spanMs)
            }
        }
    }

    // ---- the line at the current time ----
    Rectangle {
        id: nowLine
        objectName: "nowLine"
        readonly property real at: (guideState.nowMs - guideState.viewStartMs) / guideState.spanMs
        visible: at >= 0 && at <= 1
        x: root.headerWidth + at * (parent.width - root.headerWidth)
        anchors.top: timeAxis.top
        anchors.bottom: parent.bottom
        width: 2
        color: "#FF5252"
    }

    Text {
        anchors.centerIn: list
        visible: list.count === 0
        text: "No hay canales en esta categoría"
        color: "#9E9E9E"
        font.family: Theme.fontFamily
        font.pixelSize: 16
    }

    // ---- details of a programme that cannot be played ----
    Rectangle {
        objectName: "programmeDetails"
        visible: guideState.detailsShown
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 640)
        height: detailsColumn.implicitHeight + 48
        radius: 8
        color: "#1F1F1F"
        border.color: "#00A8FF"

        Column {
            id: detailsColumn
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 8
            Text {
                width: parent.width
                text: guideState.focusedTitle
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            Text {
                text: guideState.focusedTimes + "  ·  " + guideState.focusedStatus
                textFormat: Text.PlainText
                color: "#00A8FF"
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            Text {
                width: parent.width
                text: guideState.focusedDescription
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: "#BDBDBD"
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
            Button {
                text: "Cerrar"
                onClicked: guideState.closeDetails()
            }
        }
    }
}
