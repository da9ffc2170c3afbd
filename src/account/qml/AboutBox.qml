import QtQuick
import QtQuick.Controls
import Lingora.Ui

// The about box on the overlay layer; its close icon clears everything shown there.
DialogBase {
    id: box
    objectName: "aboutBox"
    width: Math.max(300, Math.min(500, (parent ? parent.width : 360) * 0.85))
    background: Item {
        Rectangle { anchors.fill: parent; anchors.topMargin: 4; radius: 16; color: "#22000000" }
        Rectangle { anchors.fill: parent; anchors.bottomMargin: 2; radius: 16; color: "white" }
    }

    contentItem: Column {
        width: box.width
        padding: Theme.s(20)
        spacing: Theme.s(12)

        Item {
            width: box.width - Theme.s(40)
            height: title.implicitHeight
            Text {
                id: title
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Lingora"
                font.pixelSize: 22
                font.bold: true
                color: Theme.text
            }
            Text {
                objectName: "aboutClose"
                anchors.right: parent.right
                anchors.verticalCenter: title.verticalCenter
                text: "✕"
                color: Theme.subtle
                font.pixelSize: Theme.s(18)
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -10
                    onClicked: { Dialogs.closeAll(); Toast.removeAll() }
                }
            }
        }

        Flickable {
            objectName: "aboutText"
            width: box.width - Theme.s(40)
            height: Math.min(300, aboutText.implicitHeight)
            contentHeight: aboutText.implicitHeight
            clip: true
            Text {
                id: aboutText
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: Theme.sp(13)
                lineHeight: 1.3
                color: Theme.text
                text: "Lingora 诞生于一个朴素的愿望：帮助在海外求学的同学听懂每一堂课。课堂语速快、口音多、专业词汇密集，"
                      + "Lingora 把老师的讲解实时转写成文字并同步翻译，让你专注于理解内容，而不是追赶语言。\n\n"
                      + "如果你在使用中遇到任何问题，或者有想要的新功能，欢迎通过“在线客服”告诉我们。"
                      + "每一条反馈我们都会认真阅读，并持续改进，让 Lingora 越来越好用。"
            }
        }
    }
}
