import QtQuick

// Indeterminate circular progress indicator: a turning arc of a thin stroke.
Item {
    id: ring
    property color color: "white"
    property real strokeWidth: 2
    property bool running: visible

    implicitWidth: 36
    implicitHeight: 36

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var r = Math.min(width, height) / 2 - ring.strokeWidth
            ctx.lineWidth = ring.strokeWidth
            ctx.strokeStyle = ring.color
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        Component.onCompleted: requestPaint()

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
            running: ring.running
        }
    }

    onColorChanged: canvas.requestPaint()
    onStrokeWidthChanged: canvas.requestPaint()
}
