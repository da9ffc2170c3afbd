import QtQuick
import QtQuick.Controls
import Lingora.Ui

// "修改内容": a section's text in a multi-line field; closes with the text on "修改".
DialogBase {
    id: dialog
    objectName: "textEdit"
    property string text

    width: (parent ? parent.width : 360) * 0.85

    contentItem: Column {
        width: dialog.width
        spacing: Theme.s(12)
        Item { width: 1; height: Theme.s(6) }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "修改内容"
            font.pixelSize: Theme.sp(16); font.bold: true
            color: Theme.text
        }
        ScrollView {
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - Theme.s(32)
            // At most ten lines show; more scroll.
            height: Math.min(Math.max(field.implicitHeight, Theme.sp(14) * 3), field.font.pixelSize * 1.4 * 10 + 16)
            TextArea {
                id: field
                objectName: "textEditField"
                text: dialog.text
                placeholderText: "修改内容"
                wrapMode: TextArea.Wrap
                font.pixelSize: Theme.sp(14)
                selectByMouse: true
                background: Rectangle { radius: Theme.s(6); border.color: Theme.primary; border.width: 1 }
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(8)
            height: Theme.s(44)
            Text {
                objectName: "textEditCancel"
                width: Theme.s(72); height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: "取消"; color: "#555555"; font.pixelSize: Theme.sp(15)
                MouseArea { anchors.fill: parent; onClicked: dialog.finish(undefined) }
            }
            Text {
                objectName: "textEditSave"
                width: Theme.s(72); height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: "修改"; color: Theme.accent; font.pixelSize: Theme.sp(15); font.bold: true
                MouseArea { anchors.fill: parent; onClicked: dialog.finish(field.text) }
            }
        }
    }
}
