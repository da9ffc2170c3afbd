import QtQuick
import Lingora.Ui
import Lingora.Notes

// Told when the microphone may not be used; closing it in any way counts as pressing the button.
DialogBase {
    id: dialog
    objectName: "permission"
    result: true
    dismissible: true

    width: Math.min(400, (parent ? parent.width : 400) - 32)

    MicrophoneAccess { id: access }

    contentItem: Column {
        width: dialog.width
        spacing: Theme.s(14)
        Item { width: 1; height: Theme.s(6) }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "需要麦克风许可"
            font.pixelSize: Theme.sp(17)
            font.bold: true
            color: Theme.text
        }
        Text {
            objectName: "permissionText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - Theme.s(40)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: "应用程序需要麦克风访问权限才能运行。请在应用程序设置中启用该权限。"
            font.pixelSize: Theme.sp(14)
            color: Theme.subtle
        }
        CustomButton {
            objectName: "permissionButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: parent.width - Theme.s(40)
            label: "去开启权限"
            onClicked: {
                access.requestAccess()
                dialog.finish(true)
            }
        }
        Item { width: 1; height: Theme.s(6) }
    }
}
