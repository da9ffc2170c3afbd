import QtQuick

// The chip's icons, drawn: wifi with four, three or two bars lit, wifi off (a slash), a congested
// link (two bars and an exclamation mark) and an hourglass.
Canvas {
    id: glyph
    property string name: "wifi4"
    property color color: "black"
    implicitWidth: 14
    implicitHeight: 14
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    function lit() {
        switch (name) {
        case "wifi4": return 4
        case "wifi3": return 3
        case "wifi2": return 2
        case "tetheringError": return 2
        default: return 0
        }
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const w = width, h = height
        const faint = Qt.rgba(glyph.color.r, glyph.color.g, glyph.color.b, glyph.color.a * 0.3)
        if (name === "hourglass") {
            ctx.fillStyle = glyph.color
            ctx.beginPath()
            ctx.moveTo(w * 0.2, h * 0.1); ctx.lineTo(w * 0.8, h * 0.1); ctx.lineTo(w * 0.5, h * 0.5)
            ctx.moveTo(w * 0.5, h * 0.5); ctx.lineTo(w * 0.8, h * 0.9); ctx.lineTo(w * 0.2, h * 0.9)
            ctx.closePath()
            ctx.fill()
            return
        }
        // Wifi: a dot and three rings around the bottom centre.
        const cx = w * 0.5, cy = h * 0.88, unit = Math.min(w, h) * 0.25
        const on = lit()
        ctx.lineWidth = Math.max(1, unit * 0.45)
        ctx.lineCap = "round"
        ctx.fillStyle = on >= 1 ? glyph.color : faint
        ctx.beginPath()
        ctx.arc(cx, cy - unit * 0.2, unit * 0.35, 0, 2 * Math.PI)
        ctx.fill()
        for (let ring = 1; ring <= 3; ++ring) {
            ctx.strokeStyle = on >= ring + 1 ? glyph.color : faint
            ctx.beginPath()
            ctx.arc(cx, cy, unit * (ring + 0.2), Math.PI * 1.25, Math.PI * 1.75)
            ctx.stroke()
        }
        ctx.strokeStyle = glyph.color
        if (name === "wifiOff") {
            ctx.beginPath()
            ctx.moveTo(w * 0.12, h * 0.12); ctx.lineTo(w * 0.88, h * 0.88)
            ctx.stroke()
        } else if (name === "tetheringError") {
            ctx.beginPath()
            ctx.moveTo(w * 0.92, h * 0.15); ctx.lineTo(w * 0.92, h * 0.6)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(w * 0.92, h * 0.82, ctx.lineWidth * 0.6, 0, 2 * Math.PI)
            ctx.fillStyle = glyph.color
            ctx.fill()
        }
    }
}
