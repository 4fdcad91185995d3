import QtQuick
import Orvo

// One channel of the carousel: logo, play badge when current, name, and the
// title on now when the portal has a guide for the channel. Grows and turns
// opaque and bold while it has the focus; Enter, Select, keypad Enter and a
// click activate it.
FocusScope {
    id: entry

    property var stream: ({})
    property bool isCurrent: false
    property int index: 0
    // The carousel decides what activation and focus mean.
    signal select()
    signal focused()

    // Last focus state seen by onFocusChange(); drives the look.
    property bool isFocused: false
    readonly property bool highlighted: isCurrent || isFocused
    readonly property string logoUrl: {
        const icon = stream ? stream.streamIcon : undefined
        return (icon === undefined || icon === null) ? "" : String(icon)
    }
    readonly property alias logoStatus: logo.status
    readonly property alias programme: guide

    GuideEntry {
        id: guide
        providers: App.providers
        streamId: entry.stream && entry.stream.streamId !== undefined ? String(entry.stream.streamId) : ""
    }

    activeFocusOnTab: true

    function onFocusChange() {
        if (entry.isFocused === entry.activeFocus)
            return
        entry.isFocused = entry.activeFocus
        if (entry.activeFocus) {
            entry.focused()
            App.sounds.playClick()
        }
    }
    onActiveFocusChanged: onFocusChange()

    function isActivationKey(event) {
        // The remote's OK key arrives as Select; the keypad's Enter as Enter
        // with the keypad modifier, or as Return on some layouts.
        return event.key === Qt.Key_Enter || event.key === Qt.Key_Return || event.key === Qt.Key_Select
    }

    // The selection may tear this entry down (its host rebuilds): nothing of
    // the entry is touched after select().
    function activate() {
        // Take the focus back once the host has rebuilt.
        refocusTimer.restart()
        entry.select()
    }

    function refocus() {
        if (entry.visible && entry.enabled)
            entry.forceActiveFocus()
    }

    Timer {
        id: refocusTimer
        interval: 0
        onTriggered: entry.refocus()
    }

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat || !entry.isActivationKey(event))
            return
        event.accepted = true
        entry.activate()
    }

    Rectangle {
        id: frame
        objectName: "entryFrame"
        anchors.fill: parent
        anchors.leftMargin: 5
        anchors.rightMargin: 5
        anchors.topMargin: entry.isFocused ? 0 : 10
        anchors.bottomMargin: entry.isFocused ? 0 : 10
        radius: 12
        color: "transparent"
        border.color: "white"
        border.width: entry.highlighted ? 3 : 0
        opacity: entry.highlighted ? 1 : 0.85

        Behavior on anchors.topMargin { NumberAnimation { duration: 200 } }
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 200 } }
        Behavior on border.width { NumberAnimation { duration: 200 } }
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Column {
            anchors.centerIn: parent
            spacing: 6

            Item {
                id: logoBox
                width: 64
                height: 64
                anchors.horizontalCenter: parent.horizontalCenter

                Rectangle {
                    id: placeholder
                    objectName: "logoPlaceholder"
                    anchors.fill: parent
                    radius: 5
                    color: "#424242"
                    visible: logo.status !== Image.Ready
                    Text {
                        anchors.centerIn: parent
                        text: "\ue333" // tv
                        font.family: Theme.iconFont
                        font.pixelSize: 32
                        color: Qt.rgba(1, 1, 1, 0.54)
                    }
                }

                Image {
                    id: logo
                    objectName: "logo"
                    anchors.fill: parent
                    source: entry.logoUrl
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: true
                    clip: true
                    sourceSize.width: 128
                    sourceSize.height: 128
                    visible: status === Image.Ready
                }

                Rectangle {
                    objectName: "playBadge"
                    visible: entry.isCurrent
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.topMargin: 4
                    anchors.rightMargin: 4
                    width: 20
                    height: 20
                    radius: 10
                    color: Theme.primary
                    Text {
                        anchors.centerIn: parent
                        text: "\ue037" // play_arrow
                        font.family: Theme.iconFont
                        font.pixelSize: 14
                        color: "white"
                    }
                }
            }

            Text {
                objectName: "name"
                width: 64
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: entry.stream && entry.stream.name !== undefined ? entry.stream.name : ""
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: "#E6FFFFFF"
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.weight: entry.highlighted ? Font.Bold : Font.Normal
            }

            Text {
                objectName: "nowTitle"
                // Text from the portal is shown as it is, never as markup.
                textFormat: Text.PlainText
                visible: guide.hasNow
                width: 64
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: guide.title
                maximumLineCount: 1
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.fontFamily
                font.pixelSize: 11
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: entry.activate()
    }
}
