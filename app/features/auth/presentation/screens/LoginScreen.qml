import QtQuick
import Orvo

// Placeholder screen until its feature lands.
Rectangle {
    property var args
    color: "black"
    Text { anchors.centerIn: parent; text: "LoginScreen"; color: "white"; font.family: Theme.fontFamily }
}
