import QtQuick
import Lingora.Ui

// A row of the picker: title at the left, the current value (or a control) at the right.
Item {
    id: row
    property string title
    property string value
    default property alias control: controlBox.data
    signal tapped()
    width: parent ? parent.width : 250
    height: Theme.s(52)

    MouseArea { anchors.fill: parent; onClicked: row.tapped() }
    Text {
        x: Theme.s(18)
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        font.pixelSize: Theme.sp(15)
        color: Theme.text
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: Theme.s(14)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.s(4)
        Text {
            objectName: row.objectName + "Value"
            visible: row.value.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: row.value
            color: Theme.subtle
            font.pixelSize: Theme.sp(14)
            elide: Text.ElideRight
            width: Math.min(implicitWidth, row.width * 0.5)
        }
        Item { id: controlBox; width: childrenRect.width; height: childrenRect.height; anchors.verticalCenter: parent.verticalCenter }
        Text { visible: row.value.length > 0; text: "›"; color: Theme.subtle; font.pixelSize: Theme.s(20); anchors.verticalCenter: parent.verticalCenter }
    }
    Rectangle { anchors.bottom: parent.bottom; x: Theme.s(18); width: parent.width - Theme.s(36); height: 1; color: Theme.divider }
}
