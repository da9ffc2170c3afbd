import QtQuick
import Lingora.Ui

// A filled blue box with a bold white label; tapping runs clicked().
Rectangle {
    id: button
    property string label
    property real cornerRadius: 8
    signal clicked()
    radius: cornerRadius
    color: Theme.accent
    implicitHeight: 44
    implicitWidth: 200
    Text {
        anchors.centerIn: parent
        text: button.label
        color: "white"
        font.bold: true
        font.pixelSize: Theme.sp(15)
    }
    MouseArea { anchors.fill: parent; onClicked: button.clicked() }
}
