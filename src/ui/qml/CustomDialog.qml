import QtQuick
import QtQuick.Controls
import Lingora.Ui

// Two-button confirmation: title, grey centred content, cancel (left, dark grey) and confirm
// (right, blue). The actions decide whether the dialog closes; one opened as dismissible counts a
// tap outside or Escape as its cancel action.
DialogBase {
    id: dialog
    property string title
    property string content
    property string confirmLabel: "确认"
    property string cancelLabel: "取消"
    property bool destructive: false
    signal confirmed()
    signal cancelled()

    width: (parent ? parent.width : 360) * 0.7
    onDismissed: cancelled()

    contentItem: Column {
        width: dialog.width
        Item { width: 1; height: Theme.s(20) }
        Text {
            objectName: "dialogTitle"
            width: parent.width - Theme.s(32)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.title
            font.pixelSize: Theme.sp(16)
            font.bold: true
            color: Theme.text
        }
        Item { width: 1; height: Theme.s(10) }
        Text {
            objectName: "dialogContent"
            width: parent.width - Theme.s(32)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.content
            font.pixelSize: Theme.sp(13)
            color: Theme.subtle
        }
        Item { width: 1; height: Theme.s(18) }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        Row {
            width: parent.width
            height: Theme.s(44)
            Text {
                objectName: "dialogCancel"
                width: (parent.width - 1) / 2; height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: dialog.cancelLabel; color: "#555555"; font.pixelSize: Theme.sp(15)
                MouseArea { anchors.fill: parent; onClicked: dialog.cancelled() }
            }
            Rectangle { width: 1; height: 40; anchors.verticalCenter: parent.verticalCenter; color: Theme.divider }
            Text {
                objectName: "dialogConfirm"
                width: (parent.width - 1) / 2; height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: dialog.confirmLabel; color: dialog.destructive ? Theme.danger : Theme.accent
                font.pixelSize: Theme.sp(15)
                MouseArea { anchors.fill: parent; onClicked: dialog.confirmed() }
            }
        }
    }
}
