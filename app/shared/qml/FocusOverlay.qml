import QtQuick
import Orvo

// The theme's focus overlay over a control that holds the focus: a blue tint
// on a television device, where the remote's focus must read from across the
// room; transparent on the desktop, whose controls draw their focus frames
// alone. Placed inside the control's background, filling it.
Rectangle {
    property bool shown: false
    objectName: "focusOverlay"
    anchors.fill: parent
    color: Theme.focusOverlay
    visible: shown && color.a > 0
}
