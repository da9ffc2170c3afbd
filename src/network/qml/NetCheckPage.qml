import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Network

// Route /net_check ("系统自检"): one screen to photograph for support. A value still being checked
// shows a progress ring.
Rectangle {
    id: page
    property var params: ({})
    color: Theme.background

    NetCheckController { id: check; objectName: "netCheckController" }

    TitleBar { id: bar; title: "系统自检" }

    component CheckRow: Item {
        id: row
        property string title
        property string subtitle
        property string value
        property string rowName
        width: parent.width
        // A long value (the whole OS version) wraps, and the row grows with it.
        height: Math.max(Theme.s(subtitle.length > 0 ? 50 : 42), valueBox.height + Theme.s(16))
        Column {
            anchors.left: parent.left
            anchors.leftMargin: Theme.s(16)
            anchors.right: valueBox.left
            anchors.rightMargin: Theme.s(8)
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: row.title
                color: Theme.text
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(14)
            }
            Text {
                objectName: row.rowName + "Subtitle"
                visible: row.subtitle.length > 0
                width: parent.width
                text: row.subtitle
                color: Theme.subtle
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(11)
            }
        }
        Item {
            id: valueBox
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(16)
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(valueText.implicitWidth, row.width * 0.55)
            height: valueText.visible ? valueText.contentHeight : 0
            Text {
                id: valueText
                objectName: row.rowName + "Value"
                visible: row.value.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignRight
                text: row.value
                color: Theme.subtle
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(13)
            }
        }
        ProgressRing {
            objectName: row.rowName + "Ring"
            visible: row.value.length === 0
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(16)
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.s(14); height: width
            strokeWidth: 2
            color: Theme.subtle
            RotationAnimation on rotation {
                running: parent.visible
                from: 0; to: 360; duration: 900; loops: Animation.Infinite
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.leftMargin: Theme.s(16)
            anchors.right: parent.right
            height: 1
            color: Theme.divider
        }
    }

    Flickable {
        objectName: "netCheckList"
        anchors.top: bar.bottom
        anchors.bottom: footer.top
        width: parent.width
        contentHeight: rows.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Rectangle {
            width: page.width
            height: rows.height
            color: "white"
            Column {
                id: rows
                width: parent.width
                CheckRow { rowName: "deviceId"; title: "设备ID"; value: check.deviceId }
                CheckRow { rowName: "deviceModel"; title: "设备型号"; value: check.deviceModel }
                CheckRow {
                    rowName: "version"; title: "版本"
                    subtitle: check.appVersion; value: check.systemVersion
                }
                CheckRow { rowName: "clientIp"; title: "客户端IP"; value: check.clientIp }
                CheckRow { rowName: "networkType"; title: "网络类型"; value: check.networkType }
                CheckRow {
                    rowName: "condition"; title: "网络状况"
                    subtitle: check.country; value: check.condition
                }
                CheckRow {
                    rowName: "line1"; title: "线路1检测"
                    subtitle: check.configSubtitle; value: check.configTime
                }
                CheckRow {
                    rowName: "line2"; title: "线路2检测"
                    subtitle: check.lineListSubtitle; value: check.lineListTime
                }
                CheckRow {
                    rowName: "line3"; title: "线路3检测"
                    subtitle: check.bestLineSubtitle; value: check.bestLatency
                }
            }
        }
    }

    Item {
        id: footer
        anchors.bottom: parent.bottom
        width: parent.width
        height: Theme.s(70)
        TextEdit {
            objectName: "supportText"
            anchors.verticalCenter: parent.verticalCenter
            x: Theme.s(16)
            width: parent.width - Theme.s(32)
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            text: check.supportText
            color: Theme.subtle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(11)
        }
    }
}
