import QtQuick
import QtQuick.Controls
import Orvo

// In place of the video while the channel plays on a Cast receiver: the
// channel's logo and name, pause/play following the receiver, stop, leaving
// casting, playing here again, and the channel carousel that sends another
// channel to the receiver. Arrows move between the controls (Left and Right
// along a row and along the carousel), Enter or Select activates.
FocusScope {
    id: panel
    objectName: "castingPanel"

    property string channelName: ""
    property string channelLogo: ""
    property bool receiverPlaying: false
    // A ChannelListModel, its size and the current channel's index.
    property var channels: null
    property int channelCount: 0
    property int currentIndex: 0

    signal playPause()
    signal stopCasting()
    signal leaveCasting()
    signal playHere()
    signal channelSelected(int index)
    signal interaction(bool settled)

    readonly property alias playPauseButton: playPauseButton
    readonly property alias stopButton: stopButton
    readonly property alias leaveButton: leaveButton
    readonly property alias playHereButton: playHereButton
    property var carousel: null
    // A choice made in the carousel: its successor takes the focus again.
    property bool carouselKeepsFocus: false

    function focusFirstControl() {
        playPauseButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: "#0A0A0A"
    }

    // A flat button with an icon and a label; Enter and Select press it.
    component PanelTextButton: ToolButton {
        id: textButton
        property string glyph: ""
        property string label: ""
        focusPolicy: Qt.StrongFocus
        leftPadding: 16
        rightPadding: 16
        readonly property bool focusShown: activeFocus && App.focusVisible
        contentItem: Row {
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: textButton.glyph
                font.family: Theme.iconFont
                font.pixelSize: 20
                color: "white"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: textButton.label
                font.family: Theme.fontFamily
                font.pixelSize: 15
                color: "white"
            }
        }
        background: Rectangle {
            radius: 8
            color: textButton.focusShown ? Qt.rgba(1, 1, 1, 0.2)
                                         : (textButton.hovered ? Qt.rgba(1, 1, 1, 0.08) : "transparent")
            border.color: "white"
            border.width: textButton.focusShown ? 2 : 0
            FocusOverlay { radius: parent.radius; shown: textButton.activeFocus }
        }
        Keys.onPressed: (event) => {
            if (event.isAutoRepeat)
                return
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Select) {
                textButton.clicked()
                event.accepted = true
            }
        }
    }

    Item {
        id: upper
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: carouselArea.visible ? carouselArea.top : parent.bottom

        Column {
            anchors.centerIn: parent
            width: Math.min(upper.width - 40, 640)

            Rectangle {
                id: logoBox
                objectName: "castLogoBox"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 120
                height: 120
                radius: 8
                color: "#1E1E1E"
                clip: true

                readonly property bool hasLogo: panel.channelLogo !== ""
                // "none", "loading", "ready" or "failed".
                readonly property string logoState: !hasLogo ? "none"
                    : (logo.status === Image.Ready ? "ready"
                       : (logo.status === Image.Error ? "failed" : "loading"))

                Image {
                    id: logo
                    objectName: "castLogo"
                    anchors.fill: parent
                    anchors.margins: 8
                    visible: logoBox.hasLogo
                    source: panel.channelLogo
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: true
                    sourceSize.width: 240
                    sourceSize.height: 240
                }
                Text {
                    objectName: "castLogoIcon"
                    anchors.centerIn: parent
                    visible: logoBox.logoState !== "ready"
                    // tv while loading, cast_connected when it failed or
                    // there is no logo (large then).
                    text: logoBox.logoState === "loading" ? "\ue333" : "\ue308"
                    font.family: Theme.iconFont
                    font.pixelSize: logoBox.logoState === "none" ? 72 : 32
                    color: "white"
                }
            }

            Item { width: 1; height: 12 }

            Text {
                objectName: "castChannelName"
                width: parent.width
                text: panel.channelName
                textFormat: Text.PlainText
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }

            Item { width: 1; height: 24 }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                IconButton {
                    id: playPauseButton
                    objectName: "castPlayPause"
                    implicitWidth: 72
                    implicitHeight: 72
                    glyphSize: 48
                    pressesOnEnter: true
                    glyph: panel.receiverPlaying ? "\ue034" : "\ue037" // pause, play_arrow
                    tip: panel.receiverPlaying ? "Pausar" : "Reproducir"
                    onClicked: panel.playPause()
                }
                IconButton {
                    id: stopButton
                    objectName: "castStop"
                    implicitWidth: 72
                    implicitHeight: 72
                    glyphSize: 48
                    pressesOnEnter: true
                    glyph: "\ue047" // stop
                    tip: "Detener"
                    onClicked: panel.stopCasting()
                }
            }

            Item { width: 1; height: 24 }

            PanelTextButton {
                id: leaveButton
                objectName: "castLeave"
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: "\ue307" // cast
                label: "Dejar de transmitir"
                onClicked: panel.leaveCasting()
            }

            Item { width: 1; height: 12 }

            PanelTextButton {
                id: playHereButton
                objectName: "castPlayHere"
                anchors.horizontalCenter: parent.horizontalCenter
                glyph: "\ue32c" // smartphone
                label: "Reproducir en este dispositivo"
                onClicked: panel.playHere()
            }
        }
    }

    Column {
        id: carouselArea
        objectName: "castCarouselArea"
        visible: panel.channelCount > 0
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 30
        spacing: 12

        Text {
            objectName: "castHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Deslice y seleccione un canal si desea cambiarlo"
            color: "#BDBDBD"
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }

        // A new carousel for every channel, opening on it.
        Repeater {
            model: panel.channelCount > 0 ? [panel.currentIndex] : []
            onItemAdded: (index, item) => { panel.carousel = item }
            onItemRemoved: (index, item) => { if (panel.carousel === item) panel.carousel = null }
            // Qt 6.4's qmllint does not see this document's ids from inside an inline
            // component (a delegate or a loaded component); they are in scope at run time.
            // qmllint disable unqualified
            delegate: ChannelCarousel {
                required property var modelData
                objectName: "castCarousel_" + modelData
                x: 20
                width: carouselArea.width - 40
                channels: panel.channels
                activeIndex: modelData
                handlesArrowKeys: true
                takesFocusOnOpen: panel.carouselKeepsFocus
                onChannelSelected: (index) => {
                    panel.carouselKeepsFocus = true
                    panel.channelSelected(index)
                }
                onInteraction: (settled) => panel.interaction(settled)
            }
            // qmllint enable unqualified
        }
    }

    // Up and Down between the rows, Left and Right within the first row;
    // arrows never leave the panel.
    function rowOf(item) {
        if (item === playPauseButton || item === stopButton)
            return 0
        if (item === leaveButton)
            return 1
        if (item === playHereButton)
            return 2
        if (panel.carousel && panel.carousel.hasFocusInside)
            return 3
        return -1
    }
    function focusRow(row) {
        if (row === 0)
            playPauseButton.forceActiveFocus()
        else if (row === 1)
            leaveButton.forceActiveFocus()
        else if (row === 2)
            playHereButton.forceActiveFocus()
        else if (row === 3 && panel.carousel)
            panel.carousel.focusActiveEntry()
    }

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return
        const focused = panel.Window.activeFocusItem
        const row = rowOf(focused)
        if (event.key === Qt.Key_Up) {
            if (row > 0)
                focusRow(row - 1)
            else if (row < 0)
                focusFirstControl()
            event.accepted = true
        } else if (event.key === Qt.Key_Down) {
            if (row < 0)
                focusFirstControl()
            else if (row < 2 || (row === 2 && panel.carousel))
                focusRow(row + 1)
            event.accepted = true
        } else if (event.key === Qt.Key_Left || event.key === Qt.Key_Right) {
            if (row < 0)
                focusFirstControl()
            else if (focused === playPauseButton && event.key === Qt.Key_Right)
                stopButton.forceActiveFocus()
            else if (focused === stopButton && event.key === Qt.Key_Left)
                playPauseButton.forceActiveFocus()
            event.accepted = true
        }
    }
}
