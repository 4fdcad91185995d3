import QtQuick
import Orvo

// Inside of a channel card: the logo box (at most 72 px, rounded, the logo
// scaled to cover it) above the channel name on at most two lines. With
// `showsGuide`, when the portal has a guide for the channel, the name keeps
// one line and the title on now follows it with its elapsed part.
Item {
    id: content

    property string name: ""
    property string streamIcon: ""
    property string streamId: ""
    property bool showsGuide: false
    // The loaded item is a GuideEntry; qmllint types a Loader's item as a plain QObject.
    readonly property bool guideShown: guideLoader.item !== null && guideLoader.item.hasNow // qmllint disable type
    // What shows around the card's content: the rounded corners of the logo
    // are cut out in this colour.
    property color surroundColor: "black"

    readonly property real logoAreaHeight: Math.max(0, (height - 8) * 0.75)
    readonly property real boxSide: Math.max(0, Math.min(72, logoAreaHeight, width))
    readonly property bool hasIcon: streamIcon !== ""

    Item {
        id: logoArea
        width: content.width
        height: content.logoAreaHeight

        Item {
            id: box
            objectName: "logoBox"
            anchors.centerIn: parent
            width: content.boxSide
            height: content.boxSide

            // Decoded at 150 × 150 and not kept in a cache: a long grid holds
            // only the logos in view.
            Image {
                id: logo
                objectName: "logoImage"
                anchors.fill: parent
                visible: content.hasIcon && status === Image.Ready
                source: content.hasIcon ? content.streamIcon : ""
                sourceSize.width: 150
                sourceSize.height: 150
                cache: false
                asynchronous: true
                // Cropped by the part of the picture it draws, not by a
                // clip: a clip would draw each card's logo on its own.
                fillMode: Image.PreserveAspectCrop
            }

            // Substitute when there is no logo or it failed to load.
            Rectangle {
                id: placeholder
                objectName: "placeholderIcon"
                anchors.fill: parent
                visible: !content.hasIcon || logo.status === Image.Error
                color: "#1A1A1A"

                Text {
                    anchors.centerIn: parent
                    text: "\ue639"
                    font.family: Theme.iconFont
                    font.pixelSize: Math.max(1, content.boxSide / 2)
                    color: "#B0B0B0"
                }
            }

            // The logo's or the substitute's corners, rounded to radius 8 in
            // the surrounding colour.
            RoundedCorners {
                visible: logo.visible || placeholder.visible
                anchors.fill: parent
                radius: 8
                color: content.surroundColor
            }
        }
    }

    Text {
        id: nameLabel
        objectName: "channelName"
        y: content.logoAreaHeight + 8
        width: content.width
        height: Math.max(0, content.height - y)
        text: content.name
        // Portal texts are never markup: a tag would render, an image fetch.
        textFormat: Text.PlainText
        // Drawn from the font's own glyphs rather than distance fields: a
        // grid of names costs a software renderer a couple of milliseconds
        // less in every frame, and small text is as sharp. Cards are never
        // scaled.
        renderType: Text.NativeRendering
        color: "white"
        font.pixelSize: 14
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignTop
        wrapMode: Text.Wrap
        maximumLineCount: content.guideShown ? 1 : 2
        elide: Text.ElideRight
    }

    // Made only for the card that shows it: a long grid holds one at most.
    Loader {
        id: guideLoader
        active: content.showsGuide && content.streamId !== ""
        // Qt 6.4's qmllint does not see this document's ids from inside an inline
        // component's bindings, though the engine resolves them.
        // qmllint disable unqualified
        sourceComponent: GuideEntry {
            providers: App.providers
            streamId: content.streamId
            tracksProgress: true
        }
        // qmllint enable unqualified
    }

    Column {
        objectName: "cardGuide"
        visible: content.guideShown
        y: nameLabel.y + nameLabel.contentHeight + 2
        width: content.width
        spacing: 4

        Text {
            objectName: "cardNowTitle"
            // Text from the portal is shown as it is, never as markup.
            textFormat: Text.PlainText
            width: parent.width
            text: content.guideShown ? guideLoader.item.title : "" // qmllint disable type
            color: "#B0B0B0"
            font.family: Theme.fontFamily
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 1
            elide: Text.ElideRight
        }
        Rectangle {
            objectName: "cardNowProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 120)
            height: 3
            radius: 1.5
            color: Qt.rgba(1, 1, 1, 0.2)
            Rectangle {
                width: parent.width * (content.guideShown ? guideLoader.item.progress : 0) // qmllint disable type
                height: parent.height
                radius: parent.radius
                color: Theme.primary
            }
        }
    }
}
