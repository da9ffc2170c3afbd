import QtQuick

// A sheet of paper with a folded corner line and three text lines.
Item {
    id: icon
    property color tint: "#8A93A6"
    property real scale_: 1
    width: 20 * scale_; height: 26 * scale_
    Rectangle {
        anchors.fill: parent
        radius: 3 * icon.scale_
        color: "transparent"
        border.color: icon.tint
        border.width: 2 * icon.scale_
    }
    Column {
        anchors.centerIn: parent
        spacing: 3 * icon.scale_
        Repeater {
            model: 3
            Rectangle { width: (index === 2 ? 6 : 10) * icon.scale_; height: 2 * icon.scale_; radius: 1; color: icon.tint }
        }
    }
}
