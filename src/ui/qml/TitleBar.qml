import QtQuick
import Lingora.Ui

// A screen's title bar with a back arrow that leaves the route.
Rectangle {
    id: bar
    property string title
    property bool showBack: true
    width: parent ? parent.width : 360
    height: Theme.s(52)
    color: Theme.background
    Text {
        objectName: "backButton"
        visible: bar.showBack
        anchors.verticalCenter: parent.verticalCenter
        x: Theme.s(12)
        text: "‹"
        font.pixelSize: Theme.s(30)
        color: Theme.text
        MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: Router.pop() }
    }
    Text {
        anchors.centerIn: parent
        text: bar.title
        font.pixelSize: Theme.sp(17)
        font.bold: true
        color: Theme.text
    }
}
