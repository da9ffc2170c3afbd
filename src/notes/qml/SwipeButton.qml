import QtQuick
import Lingora.Shell

// An action revealed by swiping a card to the left.
Rectangle {
    id: button
    property string label
    signal tapped()
    width: 80
    height: parent ? parent.height : 78
    Text {
        anchors.centerIn: parent
        text: button.label
        color: "white"
        font.pixelSize: Theme.s(13)
        font.bold: true
    }
    MouseArea { anchors.fill: parent; onClicked: button.tapped() }
}
