import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Network

// The live status panel ("实时状态"): transport mode, masked server line, the session's engine and
// languages, and the way to the line selection. Opened as the dialog kind "liveNetworkStatus" with
// engineName, transcribeLanguage, targetLanguage, endpoint and transportName, or with a source
// object that has properties of those names.
DialogBase {
    id: dialog
    objectName: "liveNetworkStatus"
    property var engineName
    property var transcribeLanguage
    property var targetLanguage
    property var endpoint
    property var transportName
    property QtObject source: null

    dismissible: true
    width: Math.min(Theme.s(320), (parent ? parent.width : 360) - Theme.s(32))

    LiveNetworkStatusModel {
        id: status
        objectName: "liveNetworkStatusModel"
        engineName: dialog.engineName
        transcribeLanguage: dialog.transcribeLanguage
        targetLanguage: dialog.targetLanguage
        endpoint: dialog.endpoint
        transportName: dialog.transportName
        source: dialog.source
    }
    onClosed: status.stop()

    readonly property color modeColor: status.compatibilityMode ? "#EF6C00" : "#1E88E5"

    background: Item {
        // A soft shadow under the white card.
        Repeater {
            model: 3
            Rectangle {
                readonly property real grow: (index + 1) * Theme.s(2)
                x: -grow; y: -grow + Theme.s(2)
                width: parent.width + 2 * grow; height: parent.height + 2 * grow
                radius: Theme.s(16) + grow
                color: Qt.rgba(0, 0, 0, 0.05 - index * 0.015)
            }
        }
        Rectangle { anchors.fill: parent; radius: Theme.s(16); color: "white" }
    }

    component ValueRow: Item {
        property alias label: labelText.text
        property alias value: valueText.text
        property alias valueName: valueText.objectName
        property alias valueFont: valueText.font
        property color valueColor: Theme.text
        width: parent.width
        height: Math.max(Theme.s(26), valueText.implicitHeight + Theme.s(6))
        Text {
            id: labelText
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.subtle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(13)
        }
        Text {
            id: valueText
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.left: labelText.right
            anchors.leftMargin: Theme.s(12)
            horizontalAlignment: Text.AlignRight
            elide: Text.ElideRight
            color: parent.valueColor
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(13)
            font.weight: Font.DemiBold
        }
    }

    contentItem: Column {
        id: content
        padding: Theme.s(20)
        spacing: Theme.s(14)
        readonly property real inner: dialog.width - 2 * padding

        Item {
            width: content.inner
            height: Theme.s(28)
            Rectangle {
                id: dot
                objectName: "liveDot"
                width: Theme.s(8); height: width; radius: width / 2
                anchors.verticalCenter: parent.verticalCenter
                color: "#00C853"
                SequentialAnimation on opacity {
                    running: dialog.visible
                    loops: Animation.Infinite
                    NumberAnimation { from: 1.0; to: 0.6; duration: 1000; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 0.6; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
                }
            }
            Text {
                anchors.left: dot.right
                anchors.leftMargin: Theme.s(8)
                anchors.verticalCenter: parent.verticalCenter
                text: "实时状态"
                color: Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(16)
                font.bold: true
            }
            Text {
                objectName: "liveStatusClose"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.s(28); height: Theme.s(28)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "✕"
                color: Theme.subtle
                font.pixelSize: Theme.sp(15)
                MouseArea { anchors.fill: parent; onClicked: dialog.finish(undefined) }
            }
        }

        Rectangle {
            objectName: "modeBox"
            width: content.inner
            height: modeRows.height + Theme.s(16)
            radius: Theme.s(10)
            color: Qt.rgba(dialog.modeColor.r, dialog.modeColor.g, dialog.modeColor.b, 0.08)
            border.color: Qt.rgba(dialog.modeColor.r, dialog.modeColor.g, dialog.modeColor.b, 0.25)
            Column {
                id: modeRows
                x: Theme.s(12)
                y: Theme.s(8)
                width: parent.width - 2 * x
                ValueRow {
                    label: "当前模式"; value: status.modeName; valueName: "modeName"
                    valueColor: dialog.modeColor
                }
                ValueRow {
                    label: "当前线路"; value: status.maskedLine; valueName: "maskedLine"
                    valueFont.family: "monospace"
                }
            }
        }

        Text {
            text: "会话配置"
            color: Theme.subtle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(12)
        }
        Column {
            width: content.inner
            ValueRow { label: "翻译引擎"; value: status.engineText; valueName: "engineValue" }
            ValueRow { label: "同传语言"; value: status.transcribeText; valueName: "transcribeValue" }
            ValueRow { label: "目标语言"; value: status.targetText; valueName: "targetValue" }
        }

        CustomButton {
            objectName: "diagnoseButton"
            width: content.inner
            height: Theme.s(42)
            label: "网络诊断与切换"
            onClicked: {
                dialog.finish(undefined)
                status.openLineSelection()
            }
        }
    }
}
