import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Session

// The screen-text session: the text shown on the screen (or, in copy mode, the text the user
// copies) is translated as it appears, in the list and in the floating subtitles.
ScreenSessionPage {
    id: page
    objectName: "imageScreenTranscribePage"
    property var params: ({})
    controller: session.controller
    showConnection: false

    ScreenTranscribeSession { id: session; variant: "image" }
    Component.onCompleted: session.start()

    titleContent: Item {
        objectName: "modeTitle"
        Text {
            objectName: "modeText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Theme.sp(10)
            text: "当前模式:" + (page.controller ? page.controller.mode : "") + " ▾"
            font.pixelSize: Theme.sp(15); font.bold: true; color: Theme.text
        }
        MouseArea { anchors.fill: parent; onClicked: modeMenu.open() }
    }

    Popup {
        id: modeMenu
        objectName: "modeMenu"
        parent: page
        y: page.titleBar.height
        x: (page.width - width) / 2
        width: Math.min(page.width - Theme.s(24), Theme.s(320))
        padding: Theme.s(6)
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Rectangle { color: "white"; radius: Theme.s(10); border.color: Theme.divider }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 } }
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 120 } }
        contentItem: Column {
            Repeater {
                model: page.controller ? page.controller.modes : []
                Rectangle {
                    required property var modelData
                    objectName: "mode-" + modelData.title
                    width: modeMenu.availableWidth
                    height: Theme.s(52)
                    radius: Theme.s(6)
                    color: page.controller && page.controller.mode === modelData.title ? "#E8EEFF" : "transparent"
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.s(12)
                        width: parent.width - Theme.s(24)
                        Text { width: parent.width; elide: Text.ElideRight; text: modelData.title; font.pixelSize: Theme.sp(14); font.bold: true; color: Theme.text }
                        Text { width: parent.width; elide: Text.ElideRight; text: modelData.subtitle; font.pixelSize: Theme.sp(11); color: Theme.subtle }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { page.controller.setMode(parent.modelData.title); modeMenu.close() }
                    }
                }
            }
        }
    }

    emptyContent: Flickable {
        id: usageView
        objectName: "usage"
        clip: true
        contentHeight: usage.implicitHeight + Theme.s(32)
        readonly property bool copy: page.controller ? page.controller.copyMode : false
        Column {
            id: usage
            x: Theme.s(20); y: Theme.s(16)
            width: parent.width - Theme.s(40)
            spacing: Theme.s(12)
            Text {
                objectName: "usageText"
                width: parent.width
                wrapMode: Text.Wrap
                text: usageView.copy
                      ? "使用方法：首先点击下方“录制按钮”，接着复制任意内容就可以直接翻译。"
                      : "使用方法：首先点击下方“录制按钮”，接着按下“开始直播”按钮。在等待3秒钟后，即可将应用切换到后台。此时，您可以打开其他应用，将实时翻译屏幕显示的文字内容。"
                font.pixelSize: Theme.sp(14); color: Theme.text; lineHeight: 1.3
            }
            Text { text: "示例图："; font.pixelSize: Theme.sp(14); color: Theme.text }
            CaptureExample {
                objectName: "exampleImage"
                width: Math.min(parent.width, Theme.s(300)); height: width * 0.6
                anchors.horizontalCenter: parent.horizontalCenter
                caption: usageView.copy ? "Copied: Hello, world" : "Press START to begin"
                subtitle: usageView.copy ? "你好，世界" : "按开始键开始游戏"
                onTapped: page.controller.onMicPressed()
            }
        }
    }
}
