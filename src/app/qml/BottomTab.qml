import QtQuick
import Lingora.Ui
import Lingora.App

// A bottom-bar item: a home or person icon above its label, primary when selected.
Item {
    id: tab
    property string label
    property bool person: false
    property bool selected: false
    readonly property color tint: selected ? Theme.primary : "#BDBDBD"
    signal tapped()

    Column {
        anchors.centerIn: parent
        spacing: Theme.s(4)
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Theme.s(26); height: Theme.s(26)
            Text {
                visible: !tab.person
                anchors.centerIn: parent
                text: "⌂"
                font.pixelSize: Theme.s(26)
                color: tab.tint
            }
            Column {
                visible: tab.person
                anchors.centerIn: parent
                spacing: Theme.s(2)
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Theme.s(10); height: width; radius: width / 2
                    color: tab.tint
                }
                // Shoulders: the upper half of a rounded box.
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Theme.s(18); height: Theme.s(9)
                    clip: true
                    Rectangle { width: parent.width; height: parent.height * 2; radius: parent.height; color: tab.tint }
                }
            }
        }
        Text {
            objectName: tab.objectName + "Label"
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.label
            color: tab.tint
            font.pixelSize: Theme.sp(12)
        }
    }
    MouseArea { anchors.fill: parent; onClicked: tab.tapped() }
}
