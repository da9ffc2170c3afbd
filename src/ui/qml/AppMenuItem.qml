import QtQuick
import QtQuick.Controls
import Lingora.Ui

// One entry of an AppMenu: the label in the product's text style, highlighted in a light tint.
MenuItem {
    id: entry
    property bool destructive: false
    implicitHeight: Theme.s(40)
    leftPadding: Theme.s(12)
    rightPadding: Theme.s(12)
    contentItem: Text {
        objectName: entry.objectName + "Label"
        text: entry.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.sp(14)
        color: entry.destructive ? Theme.danger : Theme.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: Theme.s(6)
        color: entry.highlighted || entry.down ? "#EEF3FF" : "transparent"
    }
}
