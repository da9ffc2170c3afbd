import QtQuick
import Lingora.Ui

// One centred text entry of a bottom-sheet menu.
Item {
    id: entry
    property string label
    property color tint: Theme.text
    signal tapped()
    width: parent ? parent.width : 360
    height: Theme.s(52)
    Text {
        anchors.centerIn: parent
        text: entry.label
        color: entry.tint
        font.pixelSize: Theme.sp(16)
    }
    MouseArea { anchors.fill: parent; onClicked: entry.tapped() }
}
