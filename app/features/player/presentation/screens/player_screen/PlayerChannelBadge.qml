import QtQuick
import Orvo

// The current channel's logo (when it has one) over a red dot and "LIVE".
// A tap opens or closes the mini guide.
Item {
    id: badge
    property string logoUrl: ""
    signal tapped()

    width: Math.max(logoBox.visible ? logoBox.width : 0, liveRow.width)
    height: (logoBox.visible ? logoBox.height + 8 : 0) + liveRow.height

    Rectangle {
        id: logoBox
        objectName: "badgeLogo"
        width: 60
        height: 60
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.6)
        // Nothing while the logo loads or when it fails.
        visible: badge.logoUrl !== "" && logo.status === Image.Ready
        Image {
            id: logo
            anchors.fill: parent
            anchors.margins: 4
            source: badge.logoUrl
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: true
            sourceSize.width: 120
            sourceSize.height: 120
        }
    }

    Row {
        id: liveRow
        objectName: "liveRow"
        anchors.bottom: parent.bottom
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: "red"
        }
        Text {
            text: "LIVE"
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: badge.tapped()
    }
}
