import QtQuick
import Lingora.Ui

// An action revealed by swiping a card to the left.
Rectangle {
    id: button
    property string label
    signal tapped()
    width: 80
    height: parent ? parent.height : 78
    // The buttons keep their 80 pixels at every window size, so the labels (four characters at
    // most) stop growing where they would touch the edges: all three share one size.
    Text {
        objectName: button.objectName + "Label"
        anchors.centerIn: parent
        width: parent.width - 20
        horizontalAlignment: Text.AlignHCenter
        text: button.label
        color: "white"
        font.pixelSize: Math.min(Theme.sp(13), 15)
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 8
        font.bold: true
    }
    MouseArea { anchors.fill: parent; onClicked: button.tapped() }
}
