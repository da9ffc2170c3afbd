import QtQuick
import QtQuick.Controls
import Lingora.Ui

// "修改标题": closes with the typed text on "保存", with nothing on "取消".
DialogBase {
    id: dialog
    objectName: "rename"
    property string text

    width: (parent ? parent.width : 360) * 0.8

    contentItem: Column {
        width: dialog.width
        spacing: Theme.s(14)
        Item { width: 1; height: Theme.s(6) }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "修改标题"
            font.pixelSize: Theme.sp(16)
            font.bold: true
            color: Theme.text
        }
        TextField {
            id: field
            objectName: "renameField"
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - Theme.s(32)
            text: dialog.text
            placeholderText: "输入新标题"
            font.pixelSize: Theme.sp(14)
            selectByMouse: true
            background: Rectangle { radius: Theme.s(6); border.color: Theme.primary; border.width: 1 }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(8)
            height: Theme.s(44)
            Text {
                objectName: "renameCancel"
                width: Theme.s(72); height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: "取消"; color: "#555555"; font.pixelSize: Theme.sp(15)
                MouseArea { anchors.fill: parent; onClicked: dialog.finish(undefined) }
            }
            Text {
                objectName: "renameSave"
                width: Theme.s(72); height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: "保存"; color: Theme.accent; font.pixelSize: Theme.sp(15); font.bold: true
                MouseArea { anchors.fill: parent; onClicked: dialog.finish(field.text) }
            }
        }
    }
}
