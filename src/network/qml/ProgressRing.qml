import QtQuick

// A small spinning ring (three quarters of a circle).
Canvas {
    id: ring
    property color color: "black"
    property real strokeWidth: 1.5
    implicitWidth: 10
    implicitHeight: 10
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.strokeStyle = ring.color
        ctx.lineWidth = ring.strokeWidth
        ctx.lineCap = "round"
        ctx.beginPath()
        const r = (Math.min(width, height) - ring.strokeWidth) / 2
        ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
        ctx.stroke()
    }
    RotationAnimator on rotation {
        from: 0; to: 360; duration: 900; loops: Animation.Infinite
        running: ring.visible
    }
}
