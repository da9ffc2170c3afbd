import QtQuick
import Lingora.Ui

// A microphone: capsule, holder arc, stem and foot.
Item {
    id: mic
    property color tint: "#2F6BFF"
    width: Theme.s(30); height: Theme.s(34)

    Rectangle {
        id: capsule
        anchors.horizontalCenter: parent.horizontalCenter
        width: mic.width * 0.42; height: mic.height * 0.58
        radius: width / 2
        color: mic.tint
    }
    // The lower half of a ring around the capsule.
    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        y: capsule.height * 0.45
        width: mic.width * 0.78; height: mic.height * 0.42
        clip: true
        Rectangle {
            width: parent.width; height: parent.height * 2
            y: -parent.height
            radius: width / 2
            color: "transparent"
            border.color: mic.tint
            border.width: Math.max(2, mic.width * 0.08)
        }
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: mic.height * 0.84
        width: Math.max(2, mic.width * 0.08); height: mic.height * 0.12
        color: mic.tint
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        width: mic.width * 0.44; height: Math.max(2, mic.width * 0.08)
        radius: height / 2
        color: mic.tint
    }
}
