import QtQuick
import Orvo

// Back button, channel name, "Audio y subtítulos" (when the stream has a
// choice to offer) and (outside the TV layout) the Cast button, on a
// gradient that fades downwards. Under the name, when the portal has a guide
// for the channel: what is on now with its times and elapsed part, and what
// comes next. Taps that hit no button stop here. Left and Right move the
// focus along the buttons.
Item {
    id: bar
    property string channelName: ""
    // A GuideEntry for the current channel, or null.
    property var programme: null
    readonly property bool showsNow: programme !== null && programme.hasNow
    readonly property bool showsNext: programme !== null && programme.hasNext
    property bool showCastButton: false
    property bool showTracksButton: false
    // The channel is a favourite: the star is filled.
    property bool isFavourite: false
    signal back()
    signal cast()
    signal tracks()
    signal favouriteToggled()
    readonly property alias backButton: backButton
    readonly property alias tracksButton: tracksButton
    readonly property alias favouriteButton: favouriteButton
    readonly property alias castButton: castButton
    readonly property var buttons: [backButton, tracksButton, favouriteButton, castButton]

    function shownButtons() {
        return buttons.filter(b => b.visible && b.enabled)
    }
    // The group itself takes the focus, not the button it last gave it to.
    function clearButtonFocus() {
        for (const b of buttons)
            b.focus = false
    }
    function focusFirstButton() {
        const shown = shownButtons()
        if (shown.length === 0)
            return false
        shown[0].forceActiveFocus()
        return true
    }
    // From the focused button one step to the right (1) or left (-1); false
    // when `focused` is no button of the bar or there is none that way.
    function moveFocus(focused, step) {
        const shown = shownButtons()
        const at = shown.indexOf(focused)
        if (at < 0 || at + step < 0 || at + step >= shown.length)
            return false
        shown[at + step].forceActiveFocus()
        return true
    }

    height: Math.max(88, row.height + 36)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.8) }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 12
        spacing: 8

        IconButton {
            id: backButton
            glyphSize: 26
            hoverShade: 0.12
            focusShade: 0.25
            objectName: "backButton"
            glyph: "\ue5c4" // arrow_back
            tip: "Volver"
            onClicked: bar.back()
        }
        Column {
            id: titles
            width: parent.width - backButton.width - parent.spacing
                   - favouriteButton.width - parent.spacing
                   - (tracksButton.visible ? tracksButton.width + parent.spacing : 0)
                   - (castButton.visible ? castButton.width + parent.spacing : 0)
            topPadding: Math.max(0, (backButton.height - channelNameText.height) / 2)
            spacing: 4

            Text {
                id: channelNameText
                objectName: "channelName"
                width: parent.width
                text: bar.channelName
                textFormat: Text.PlainText
                color: "white"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }

            // Now: title, start–end, and the elapsed part.
            Item {
                objectName: "guideNow"
                visible: bar.showsNow
                width: Math.min(parent.width, 560)
                height: visible ? nowText.height + 10 : 0

                Text {
                    id: nowText
                    objectName: "guideNowTitle"
                    // Text from the portal is shown as it is, never as markup.
                    textFormat: Text.PlainText
                    anchors.left: parent.left
                    anchors.right: nowTimes.left
                    anchors.rightMargin: 12
                    text: bar.showsNow ? bar.programme.nowLine : ""
                    color: "white"
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Medium
                }
                Text {
                    id: nowTimes
                    objectName: "guideNowTimes"
                    // Text from the portal is shown as it is, never as markup.
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    anchors.baseline: nowText.baseline
                    text: bar.showsNow ? bar.programme.timeRange : ""
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
                Rectangle {
                    objectName: "guideProgress"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: 3
                    radius: 1.5
                    color: Qt.rgba(1, 1, 1, 0.25)
                    Rectangle {
                        objectName: "guideProgressElapsed"
                        width: parent.width * (bar.showsNow ? bar.programme.progress : 0)
                        height: parent.height
                        radius: parent.radius
                        color: Theme.primary
                    }
                }
            }

            Text {
                objectName: "guideNext"
                // Text from the portal is shown as it is, never as markup.
                textFormat: Text.PlainText
                visible: bar.showsNext
                width: Math.min(parent.width, 560)
                text: bar.showsNext ? bar.programme.nextLine : ""
                color: "#9E9E9E"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
        }
        IconButton {
            id: tracksButton
            glyphSize: 26
            hoverShade: 0.12
            focusShade: 0.25
            objectName: "tracksButton"
            visible: bar.showTracksButton
            glyph: "\ue048" // subtitles
            tip: "Audio y subtítulos"
            onClicked: bar.tracks()
        }
        IconButton {
            id: favouriteButton
            glyphSize: 26
            hoverShade: 0.12
            focusShade: 0.25
            objectName: "favouriteButton"
            glyph: bar.isFavourite ? "\ue838" : "\ue83a" // star, star_border
            tip: bar.isFavourite ? "Quitar de favoritos" : "Añadir a favoritos"
            onClicked: bar.favouriteToggled()
        }
        IconButton {
            id: castButton
            glyphSize: 26
            hoverShade: 0.12
            focusShade: 0.25
            objectName: "castButton"
            visible: bar.showCastButton
            glyph: "\ue307" // cast
            tip: "Enviar a Chromecast"
            onClicked: bar.cast()
        }
    }
}
