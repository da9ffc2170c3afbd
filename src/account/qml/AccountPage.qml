import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Account

// "在线设备": delete the account, the devices signed in (swipe a row to take it offline), sign out.
Rectangle {
    id: page
    property var params: ({})
    color: Theme.background

    AccountController { id: controller; objectName: "accountController" }
    Component.onCompleted: controller.reload()

    TitleBar { id: bar; title: "在线设备" }

    Flickable {
        objectName: "accountList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.height + Theme.s(32)
        clip: true

        Column {
            id: content
            x: Theme.s(16)
            y: Theme.s(8)
            width: page.width - Theme.s(32)
            spacing: Theme.s(12)

            Rectangle {
                objectName: "deregisterCard"
                width: parent.width
                height: Theme.s(56)
                radius: Theme.s(12)
                color: Theme.card
                Text {
                    id: warning
                    x: Theme.s(14)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "⚠"
                    color: Theme.warning
                    font.pixelSize: Theme.s(18)
                }
                Text {
                    anchors.left: warning.right
                    anchors.leftMargin: Theme.s(12)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "注销账号"
                    font.pixelSize: Theme.sp(15)
                    color: Theme.text
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.s(12)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "›"
                    color: Theme.subtle
                    font.pixelSize: Theme.s(22)
                }
                MouseArea { anchors.fill: parent; onClicked: controller.openDeregister() }
            }

            Rectangle {
                width: parent.width
                height: deviceRows.height
                radius: Theme.s(12)
                color: Theme.card
                clip: true
                visible: controller.devices.count > 0

                Column {
                    id: deviceRows
                    width: parent.width
                    Repeater {
                        model: controller.devices
                        SwipeDelegate {
                            id: row
                            objectName: "deviceRow_" + index
                            width: deviceRows.width
                            height: Theme.s(64)
                            padding: 0
                            background: Rectangle { color: Theme.card }
                            contentItem: Item {
                                Text {
                                    id: deviceIcon
                                    x: Theme.s(14)
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "▭"
                                    color: Theme.primary
                                    font.pixelSize: Theme.s(20)
                                }
                                Column {
                                    anchors.left: deviceIcon.right
                                    anchors.leftMargin: Theme.s(12)
                                    anchors.right: name.left
                                    anchors.rightMargin: Theme.s(8)
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: Theme.s(3)
                                    Text {
                                        objectName: "deviceTitle_" + index
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: model.title
                                        color: model.isCurrent ? Theme.primary : Theme.text
                                        font.pixelSize: Theme.sp(15)
                                    }
                                    Text {
                                        objectName: "deviceLastOnline_" + index
                                        text: model.lastOnline
                                        color: Theme.subtle
                                        font.pixelSize: Theme.sp(11)
                                    }
                                }
                                Text {
                                    id: name
                                    objectName: "deviceName_" + index
                                    anchors.right: parent.right
                                    anchors.rightMargin: Theme.s(14)
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: model.deviceName
                                    color: Theme.subtle
                                    font.pixelSize: Theme.sp(13)
                                }
                            }
                            swipe.right: Rectangle {
                                objectName: "offlineAction_" + index
                                width: Theme.s(80)
                                height: row.height
                                anchors.right: parent.right
                                color: Theme.danger
                                Text {
                                    anchors.centerIn: parent
                                    text: "下线"
                                    color: "white"
                                    font.pixelSize: Theme.sp(14)
                                }
                                SwipeDelegate.onClicked: { row.swipe.close(); controller.takeOffline(index) }
                            }
                        }
                    }
                }
            }

            Text {
                objectName: "deviceLimitNote"
                width: parent.width
                wrapMode: Text.Wrap
                text: "系统最多支持3台设备同时在线，超过时将自动下线最久未活动的设备，确保新设备正常登录。"
                color: Theme.subtle
                font.pixelSize: Theme.sp(12)
            }

            Item { width: 1; height: Theme.s(12) }

            CustomButton {
                objectName: "signOutButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: page.width * 0.7
                height: 50
                label: "退出登录"
                onClicked: controller.signOut()
            }
        }
    }
}
