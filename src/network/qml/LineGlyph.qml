import QtQuick

// The line selection page's icons, drawn: rocket (acceleration), shield (compatibility), lock,
// check circle (selected) and refresh.
Canvas {
    id: glyph
    property string name: "shield"
    property color color: "black"
    implicitWidth: 16
    implicitHeight: 16
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const w = width, h = height
        ctx.fillStyle = glyph.color
        ctx.strokeStyle = glyph.color
        ctx.lineWidth = Math.max(1.2, w * 0.1)
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (name) {
        case "rocket":
            ctx.moveTo(w * 0.5, h * 0.05)
            ctx.quadraticCurveTo(w * 0.78, h * 0.3, w * 0.66, h * 0.7)
            ctx.lineTo(w * 0.34, h * 0.7)
            ctx.quadraticCurveTo(w * 0.22, h * 0.3, w * 0.5, h * 0.05)
            ctx.fill()
            ctx.beginPath()
            ctx.moveTo(w * 0.3, h * 0.5); ctx.lineTo(w * 0.14, h * 0.78); ctx.lineTo(w * 0.34, h * 0.7)
            ctx.moveTo(w * 0.7, h * 0.5); ctx.lineTo(w * 0.86, h * 0.78); ctx.lineTo(w * 0.66, h * 0.7)
            ctx.fill()
            ctx.beginPath()
            ctx.moveTo(w * 0.42, h * 0.78); ctx.lineTo(w * 0.5, h * 0.97); ctx.lineTo(w * 0.58, h * 0.78)
            ctx.fill()
            return
        case "shield":
            ctx.moveTo(w * 0.5, h * 0.05)
            ctx.lineTo(w * 0.88, h * 0.2)
            ctx.quadraticCurveTo(w * 0.86, h * 0.75, w * 0.5, h * 0.97)
            ctx.quadraticCurveTo(w * 0.14, h * 0.75, w * 0.12, h * 0.2)
            ctx.closePath()
            ctx.fill()
            return
        case "lock":
            ctx.rect(w * 0.2, h * 0.45, w * 0.6, h * 0.48)
            ctx.fill()
            ctx.beginPath()
            ctx.arc(w * 0.5, h * 0.42, w * 0.2, Math.PI, 0)
            ctx.moveTo(w * 0.3, h * 0.42); ctx.lineTo(w * 0.3, h * 0.5)
            ctx.moveTo(w * 0.7, h * 0.42); ctx.lineTo(w * 0.7, h * 0.5)
            ctx.stroke()
            return
        case "checkCircle":
            ctx.arc(w / 2, h / 2, w / 2, 0, 2 * Math.PI)
            ctx.fill()
            ctx.beginPath()
            ctx.strokeStyle = "white"
            ctx.moveTo(w * 0.28, h * 0.52); ctx.lineTo(w * 0.44, h * 0.68); ctx.lineTo(w * 0.74, h * 0.36)
            ctx.stroke()
            return
        case "refresh":
            ctx.arc(w / 2, h / 2, w * 0.36, -Math.PI * 0.35, Math.PI * 1.45)
            ctx.stroke()
            ctx.beginPath()
            const ax = w / 2 + w * 0.36 * Math.cos(-Math.PI * 0.35)
            const ay = h / 2 + h * 0.36 * Math.sin(-Math.PI * 0.35)
            ctx.moveTo(ax + w * 0.16, ay - h * 0.1); ctx.lineTo(ax + w * 0.04, ay + h * 0.14)
            ctx.lineTo(ax - w * 0.2, ay - h * 0.02)
            ctx.closePath()
            ctx.fill()
            return
        }
    }
}
