import QtQuick
import Lingora.Ui

// A large start button: a picture above a title and a grey subtitle.
Rectangle {
    id: card
    property string title
    property string subtitle
    property color accent: Theme.accent
    default property alias picture: pictureBox.data
    signal tapped()

    height: Theme.s(130)
    radius: Theme.s(16)
    color: Theme.card

    Column {
        anchors.centerIn: parent
        spacing: Theme.s(6)
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.s(56); height: width
            radius: width / 2
            color: Qt.lighter(card.accent, 1.85)
            Item { id: pictureBox; anchors.fill: parent }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.title
            font.pixelSize: Theme.sp(16)
            font.bold: true
            color: Theme.text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.subtitle
            font.pixelSize: Theme.sp(12)
            color: Theme.subtle
        }
    }
    MouseArea { anchors.fill: parent; onClicked: card.tapped() }
}
