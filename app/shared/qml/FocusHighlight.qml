import QtQuick
import Orvo

// A rounded frame around one control: accent-coloured while the control (or
// anything inside it) has the focus, transparent otherwise. The control is
// declared inside and fills the area within the border (anchors.fill: parent).
Item {
    id: frame
    default property alias contentData: holder.data
    readonly property Item control: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool highlighted: control !== null && control.activeFocus
    readonly property real borderWidth: 2.5

    implicitWidth: control ? control.implicitWidth + 2 * borderWidth : 0
    implicitHeight: control ? control.implicitHeight + 2 * borderWidth : 0

    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: frame.borderWidth
    }

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: frame.borderWidth
        border.color: frame.highlighted ? Theme.primary : "transparent"
        Behavior on border.color { ColorAnimation { duration: 150 } }
    }
}
