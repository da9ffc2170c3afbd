import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Session

// The system-audio session: the user starts the capture, switches to a video, a live stream or an
// online class, and follows the translation in the floating subtitles.
ScreenSessionPage {
    id: page
    objectName: "recordScreenTranscribePage"
    property var params: ({})
    controller: session.controller

    ScreenTranscribeSession { id: session; variant: "record" }
    Component.onCompleted: session.start()

    titleContent: Item {
        objectName: "languagePair"
        Row {
            anchors.centerIn: parent
            spacing: Theme.s(6)
            scale: Math.min(1, parent.width / Math.max(1, implicitWidth))
            Text {
                objectName: "spokenName"
                text: page.controller ? page.controller.transcribeLangName : ""
                font.pixelSize: Theme.sp(15); font.bold: true; color: Theme.text
            }
            Text { text: "→"; font.pixelSize: Theme.sp(15); color: Theme.subtle }
            Text {
                objectName: "targetName"
                text: !page.controller ? "" : page.controller.translateEnabled ? page.controller.translateLangName : "翻译已关闭"
                font.pixelSize: Theme.sp(15)
                font.bold: page.controller ? page.controller.translateEnabled : false
                color: page.controller && page.controller.translateEnabled ? Theme.text : Theme.subtle
            }
        }
    }

    emptyContent: Flickable {
        objectName: "usage"
        clip: true
        contentHeight: usage.implicitHeight + Theme.s(32)
        Column {
            id: usage
            x: Theme.s(20); y: Theme.s(16)
            width: parent.width - Theme.s(40)
            spacing: Theme.s(12)
            Text {
                objectName: "usageText"
                width: parent.width
                wrapMode: Text.Wrap
                text: "使用方法：首先点击下方“录制按钮”，接着按下“开始直播”按钮。在等待3秒钟后，即可将应用切换到后台。此时，您可以打开其他视频、直播或网课应用程序。同时，悬浮字幕将实时显示翻译内容，便于您在观看时获得连续的语言支持。"
                font.pixelSize: Theme.sp(14); color: Theme.text; lineHeight: 1.3
            }
            Text { text: "示例图："; font.pixelSize: Theme.sp(14); color: Theme.text }
            CaptureExample {
                objectName: "exampleImage"
                width: Math.min(parent.width, Theme.s(300)); height: width * 0.6
                anchors.horizontalCenter: parent.horizontalCenter
                caption: "Welcome to today's lecture."
                subtitle: "欢迎来到今天的课程。"
                onTapped: page.controller.onMicPressed()
            }
        }
    }
}
