import QtQuick
import QtQuick.Controls
import Orvo
// Lines marked qmllint disable: Qt 6.4's qmllint does not see through
// properties typed QObject, context properties, ids under a deferred
// contentItem or JavaScript arrays; they work at run time.

// Catch-up mode over the video: the programme's title, a timeline with its
// start, end and the position, "En directo", and at the programme's end the
// offer of the next one. Its keys are the state's (Space/Enter, the arrows,
// Page Up/Down, Back); this view only shows and takes the mouse.
Item {
    id: bar
    objectName: "catchUpBar"

    // A CatchUpPlayback.
    required property QtObject catchUp
    signal live()
    signal next()
    // "Volver" when the archive no longer holds the programme.
    signal back()

    readonly property bool barShown: catchUp.active && !catchUp.unavailable && (catchUp.timelineShown || catchUp.ended) // qmllint disable

    Loader {
        id: unavailableLoader
        anchors.fill: parent
        active: bar.catchUp.unavailable // qmllint disable
        sourceComponent: PlayerErrorView {
            objectName: "catchUpUnavailable"
            message: bar.catchUp.unavailableText // qmllint disable
            retryVisible: false
            onBack: bar.back() // qmllint disable
        }
        onLoaded: item.backButton.forceActiveFocus() // qmllint disable
    }

    Item {
        anchors.fill: parent
        visible: bar.barShown

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 150
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: "#E6000000" }
            }
        }

        Text {
            id: title
            objectName: "catchUpTitle"
            anchors.left: parent.left
            anchors.leftMargin: 32
            anchors.right: liveButton.left
            anchors.rightMargin: 16
            anchors.bottom: timeline.top
            anchors.bottomMargin: 12
            text: (bar.catchUp.paused ? "⏸  " : "") + bar.catchUp.title // qmllint disable
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }

        Button {
            id: liveButton
            objectName: "liveButton"
            anchors.right: parent.right
            anchors.rightMargin: 32
            anchors.verticalCenter: title.verticalCenter
            text: "En directo"
            focusPolicy: Qt.NoFocus
            onClicked: bar.live()
        }

        Item {
            id: timeline
            objectName: "catchUpTimeline"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 32
            anchors.rightMargin: 32
            anchors.bottomMargin: 28
            height: 24

            Text {
                id: startText
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: bar.catchUp.startText // qmllint disable
                color: "#BDBDBD"
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            Rectangle {
                id: track
                anchors.left: startText.right
                anchors.right: endText.left
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                height: 4
                radius: 2
                color: "#555555"
                Rectangle {
                    width: parent.width * bar.catchUp.progress // qmllint disable
                    height: parent.height
                    radius: 2
                    color: Theme.primary
                }
                Rectangle {
                    x: parent.width * bar.catchUp.progress - width / 2 // qmllint disable
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    radius: 6
                    color: "white"
                }
            }
            Text {
                id: endText
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: bar.catchUp.endText // qmllint disable
                color: "#BDBDBD"
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            Text {
                objectName: "catchUpPosition"
                x: track.x + track.width * bar.catchUp.progress - width / 2 // qmllint disable
                anchors.bottom: track.top
                anchors.bottomMargin: 8
                text: bar.catchUp.positionText // qmllint disable
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 12
            }
        }

        // The end of the programme: what follows.
        Rectangle {
            objectName: "nextOffer"
            visible: bar.catchUp.ended // qmllint disable
            anchors.right: parent.right
            anchors.rightMargin: 32
            anchors.bottom: timeline.top
            anchors.bottomMargin: 56
            width: nextText.implicitWidth + 40
            height: 48
            radius: 8
            color: "#CC1F1F1F"
            border.color: Theme.primary
            Text {
                id: nextText
                anchors.centerIn: parent
                text: bar.catchUp.nextTitle.length > 0 ? "Siguiente: " + bar.catchUp.nextTitle + "  ⏎" // qmllint disable
                                                        : "Fin del programa"
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.fontFamily
                font.pixelSize: 15
            }
            TapHandler {
                enabled: bar.catchUp.nextTitle.length > 0 // qmllint disable
                onTapped: bar.next()
            }
        }
    }
}
