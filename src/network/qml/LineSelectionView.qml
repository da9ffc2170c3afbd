import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Network

// The line selection ("网络线路优化"): the mode switch, then one card per measured line. Shown as a
// full page (NetworkSelectionPage) and inside the dialog of the live status panel.
Rectangle {
    id: view
    property bool inDialog: false
    signal leave()
    color: Theme.background
    clip: true

    NetworkSelectionController {
        id: controller
        objectName: "networkSelectionController"
        inDialog: view.inDialog
        onCloseRequested: view.leave()
    }

    Rectangle {
        id: bar
        width: parent.width
        height: Theme.s(52)
        color: Theme.background
        Text {
            objectName: "lineSelectionBack"
            anchors.verticalCenter: parent.verticalCenter
            x: Theme.s(12)
            text: "‹"
            font.pixelSize: Theme.s(30)
            color: Theme.text
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: view.leave() }
        }
        Text {
            anchors.centerIn: parent
            text: "网络线路优化"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(17)
            font.bold: true
            color: Theme.text
        }
        Item {
            id: refresh
            objectName: "refreshButton"
            readonly property bool enabled_: !controller.loading
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(8)
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.s(40); height: Theme.s(40)
            opacity: enabled_ ? 1 : 0.35
            LineGlyph {
                anchors.centerIn: parent
                width: Theme.s(20); height: width
                name: "refresh"
                color: Theme.text
            }
            MouseArea {
                id: refreshArea
                anchors.fill: parent
                enabled: refresh.enabled_
                hoverEnabled: true
                onClicked: controller.refreshLatency()
                ToolTip.visible: containsMouse
                ToolTip.text: "刷新测速"
            }
        }
    }

    Flickable {
        objectName: "lineList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: content.height + Theme.s(24)
        clip: true

        Column {
            id: content
            x: Theme.s(16)
            y: Theme.s(8)
            width: view.width - Theme.s(32)
            spacing: Theme.s(12)

            Rectangle {
                id: modeTile
                objectName: "modeTile"
                readonly property color tint: controller.compatibilityMode ? "#FB8C00" : "#1E88E5"
                width: parent.width
                height: Theme.s(64)
                radius: Theme.s(12)
                color: Theme.card
                Rectangle {
                    id: modeIcon
                    x: Theme.s(12)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Theme.s(36); height: width; radius: width / 2
                    color: Qt.rgba(modeTile.tint.r, modeTile.tint.g, modeTile.tint.b, 0.12)
                    LineGlyph {
                        objectName: "modeIcon"
                        anchors.centerIn: parent
                        width: Theme.s(18); height: width
                        name: controller.compatibilityMode ? "shield" : "rocket"
                        color: modeTile.tint
                    }
                }
                Column {
                    anchors.left: modeIcon.right
                    anchors.leftMargin: Theme.s(10)
                    anchors.right: modeSwitch.left
                    anchors.rightMargin: Theme.s(4)
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.s(2)
                    Text {
                        objectName: "modeTitle"
                        width: parent.width
                        text: controller.compatibilityMode ? "当前 兼容模式" : "当前 加速模式"
                        color: Theme.text
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.sp(15)
                        font.bold: true
                    }
                    Text {
                        objectName: "modeSubtitle"
                        width: parent.width
                        text: controller.compatibilityMode ? "强制使用 TCP 协议，解决防火墙阻断问题"
                                                           : "优先使用 QUIC (UDP) 协议，延迟更低"
                        color: Theme.subtle
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.sp(11)
                    }
                }
                Switch {
                    id: modeSwitch
                    objectName: "modeSwitch"
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.s(6)
                    anchors.verticalCenter: parent.verticalCenter
                    checked: controller.compatibilityMode
                    onToggled: controller.onModeChanged(checked)
                }
            }

            Item {
                width: parent.width
                height: Theme.s(22)
                Text {
                    text: "可用节点列表"
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.text
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.sp(14)
                    font.bold: true
                }
                Text {
                    objectName: "fasterHint"
                    visible: !controller.loading
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "数值越小越快"
                    color: Theme.subtle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.sp(11)
                }
            }

            Column {
                objectName: "loadingView"
                visible: controller.loading
                width: parent.width
                topPadding: Theme.s(32)
                spacing: Theme.s(12)
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: controller.loading
                    width: Theme.s(36); height: width
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "正在探测全网线路延迟..."
                    color: Theme.subtle
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.sp(13)
                }
            }

            Text {
                objectName: "noLines"
                visible: !controller.loading && controller.lines.count === 0
                width: parent.width
                topPadding: Theme.s(32)
                horizontalAlignment: Text.AlignHCenter
                text: "未找到可用线路配置"
                color: Theme.subtle
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(13)
            }

            Repeater {
                model: controller.loading ? null : controller.lines
                delegate: LineCardItem {
                    objectName: "lineCard_" + index
                    width: content.width
                    onTapped: controller.choose(index)
                }
            }
        }
    }

    // The floating message bar.
    Rectangle {
        objectName: "messageBar"
        visible: controller.message.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.s(16)
        width: parent.width - Theme.s(32)
        height: messageText.implicitHeight + Theme.s(24)
        radius: Theme.s(8)
        color: controller.messageColor
        Text {
            id: messageText
            objectName: "messageText"
            anchors.verticalCenter: parent.verticalCenter
            x: Theme.s(16)
            width: parent.width - Theme.s(32)
            text: controller.message
            color: "white"
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(14)
        }
    }
}
