import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Notes

// "AI 智能润色": a better translation of one section from the translator engine "AiSuper". Closes
// with the suggestion on "替换原译文", with nothing on "取消"; a tap outside does not close it.
DialogBase {
    id: dialog
    objectName: "aiRepair"
    property string original
    property string translation
    property string fromLanguage
    property string toLanguage
    readonly property int state: repair.state
    readonly property real windowWidth: parent ? parent.width : 360

    width: Math.min(400, windowWidth > 450 ? 400 : windowWidth * 0.85)

    AiRepairController {
        id: repair
        sourceText: dialog.original
        currentTranslation: dialog.translation
        fromLanguage: dialog.fromLanguage
        toLanguage: dialog.toLanguage
    }

    contentItem: Column {
        width: dialog.width
        padding: Theme.s(18)
        spacing: Theme.s(14)
        Text {
            objectName: "aiRepairTitle"
            text: "✦ " + (repair.state === AiRepairController.Success ? "AI 优化建议" : "AI 智能润色")
            font.pixelSize: Theme.sp(17); font.bold: true
            color: Theme.text
        }
        Text {
            objectName: "aiRepairIntro"
            visible: repair.state === AiRepairController.Initial
            width: dialog.width - Theme.s(36)
            wrapMode: Text.Wrap
            text: "觉得翻译不通顺？\n让大模型结合上下文重新组织语言，提升可读性。"
            font.pixelSize: Theme.sp(14); color: "#555B66"
            lineHeight: 1.3
        }
        Row {
            visible: repair.state === AiRepairController.Loading
            spacing: Theme.s(10)
            BusyIndicator { width: Theme.s(24); height: width; running: parent.visible }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "AI 正在思考中..."; font.pixelSize: Theme.sp(14); color: Theme.subtle }
        }
        Rectangle {
            visible: repair.state === AiRepairController.Success
            width: dialog.width - Theme.s(36)
            height: result.height + Theme.s(24)
            radius: Theme.s(8)
            color: "#F4F5F7"
            Column {
                id: result
                x: Theme.s(12); y: Theme.s(12)
                width: parent.width - Theme.s(24)
                spacing: Theme.s(6)
                Text { visible: dialog.translation.length > 0; text: "原译文："; font.pixelSize: Theme.sp(12); color: Theme.subtle }
                Text {
                    visible: dialog.translation.length > 0
                    width: parent.width
                    text: dialog.translation
                    font.strikeout: true
                    font.pixelSize: Theme.sp(13); color: Theme.subtle
                    wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight
                }
                Text { visible: dialog.translation.length > 0; text: "↓"; font.pixelSize: Theme.sp(14); color: Theme.subtle }
                Text { text: "AI 建议："; font.pixelSize: Theme.sp(12); color: Theme.accent }
                TextEdit {
                    objectName: "aiRepairSuggestion"
                    width: parent.width
                    readOnly: true; selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    text: repair.suggestion
                    font.pixelSize: Theme.sp(15); font.weight: Font.DemiBold
                    color: Theme.text
                }
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(18)
            height: Theme.s(40)
            spacing: Theme.s(8)
            Text {
                objectName: "aiRepairCancel"
                width: Theme.s(64); height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: "取消"; color: "#555555"; font.pixelSize: Theme.sp(15)
                MouseArea { anchors.fill: parent; onClicked: dialog.finish(undefined) }
            }
            Rectangle {
                objectName: "aiRepairStart"
                visible: repair.state === AiRepairController.Initial
                width: startText.implicitWidth + Theme.s(24); height: parent.height
                radius: Theme.s(8); color: Theme.accent
                Text { id: startText; anchors.centerIn: parent; text: "✦ 开始优化"; color: "white"; font.pixelSize: Theme.sp(14) }
                MouseArea { anchors.fill: parent; onClicked: repair.start() }
            }
            Rectangle {
                objectName: "aiRepairAccept"
                visible: repair.state === AiRepairController.Success
                width: acceptText.implicitWidth + Theme.s(24); height: parent.height
                radius: Theme.s(8); color: Theme.accent
                Text { id: acceptText; anchors.centerIn: parent; text: "替换原译文"; color: "white"; font.pixelSize: Theme.sp(14) }
                MouseArea { anchors.fill: parent; onClicked: dialog.finish(repair.suggestion) }
            }
        }
    }
}
