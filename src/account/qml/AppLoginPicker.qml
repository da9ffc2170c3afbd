import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Account

// The QR login picker: title, the Apple button (not offered here), the QR area and its toggle.
Item {
    id: picker
    signal finished(bool signedIn)
    function dispose() { controller.dispose() }

    LoginController {
        id: controller
        objectName: "loginController"
        onFinished: (signedIn) => picker.finished(signedIn)
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - Theme.s(48), Theme.s(320))
        spacing: Theme.s(20)

        Text {
            objectName: "loginTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "欢迎登录"
            font.pixelSize: Theme.sp(24)
            font.bold: true
            color: Theme.text
        }

        Rectangle {
            objectName: "appleLoginButton"
            width: parent.width
            height: Theme.s(46)
            radius: Theme.s(10)
            color: "black"
            Text {
                anchors.centerIn: parent
                text: "使用 Apple 登录"
                color: "white"
                font.pixelSize: Theme.sp(15)
                font.bold: true
            }
            MouseArea { anchors.fill: parent; onClicked: controller.appleLogin() }
        }

        Item {
            objectName: "qrArea"
            visible: controller.qrShown
            width: parent.width
            height: visible ? Theme.s(230) : 0

            Rectangle {
                objectName: "qrSpinner"
                visible: !controller.hasPayload
                anchors.centerIn: parent
                width: Theme.s(200)
                height: Theme.s(200)
                radius: Theme.s(12)
                color: "white"
                border.color: Theme.divider
                Column {
                    anchors.centerIn: parent
                    spacing: Theme.s(12)
                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        running: parent.parent.visible
                        width: Theme.s(36); height: width
                    }
                    Text {
                        text: "正在生成二维码，请稍候"
                        font.pixelSize: Theme.sp(12)
                        color: Theme.subtle
                    }
                }
            }

            Column {
                visible: controller.hasPayload
                anchors.centerIn: parent
                spacing: Theme.s(10)
                Text {
                    objectName: "qrCaption"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "使用Lingora手机端扫码登录"
                    font.pixelSize: Theme.sp(13)
                    color: Theme.text
                }
                QrCodeItem {
                    objectName: "qrCode"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Theme.s(180)
                    height: Theme.s(180)
                    text: controller.payload
                    MouseArea { anchors.fill: parent; onClicked: controller.refreshQr() }
                }
            }
        }

        Text {
            objectName: "qrToggle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "手机端扫码登录"
            color: Theme.success
            font.pixelSize: Theme.sp(15)
            MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: controller.toggleQr() }
        }
    }
}
