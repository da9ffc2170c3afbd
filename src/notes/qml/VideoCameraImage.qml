import QtQuick
import Lingora.Ui

// A video camera: body with a lens, and the viewfinder cone at the right.
Item {
    id: camera
    property color tint: "#7B4DFF"
    width: Theme.s(36); height: Theme.s(24)

    Rectangle {
        id: body
        width: camera.width * 0.68; height: camera.height
        radius: height * 0.2
        color: camera.tint
        Rectangle {
            anchors.centerIn: parent
            width: parent.height * 0.42; height: width
            radius: width / 2
            color: "white"
            opacity: 0.85
        }
    }
    // The cone: a square turned by 45 degrees, half hidden behind the body.
    Item {
        anchors.left: body.right
        anchors.leftMargin: -camera.height * 0.12
        anchors.verticalCenter: parent.verticalCenter
        width: camera.width - body.width + camera.height * 0.12; height: camera.height * 0.8
        clip: true
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            x: -width / 2
            width: parent.height * 0.75; height: width
            rotation: 45
            radius: 2
            color: camera.tint
        }
    }
}
