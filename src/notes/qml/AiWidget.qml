import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Notes

// "智能总结": the AI summary of a transcript in a sheet over 80 % of the window, which can be dragged
// down to 50 %. The panel's controller outlives the sheet until its close button removes it.
BottomSheet {
    id: sheet
    objectName: "aiSummary"
    // The transcript: a live session's section model or a list of section maps.
    property var liveSections
    property AiWidgetController controller: null
    property real share: 0.8
    height: fullHeight * share

    Component.onCompleted: {
        controller = AiSummaryPanels.acquire(liveSections === undefined ? [] : liveSections)
        controller.shown()
    }

    Item {
        width: sheet.width
        height: sheet.height - 20

        // Header: dragging it resizes the sheet between half and 80 % of the window.
        Item {
            id: header
            width: parent.width
            height: Theme.s(40)
            Text {
                anchors.centerIn: parent
                text: "智能总结"
                font.pixelSize: Theme.sp(16); font.bold: true
                color: Theme.text
            }
            MouseArea {
                anchors.fill: parent
                property real startY: 0
                property real startShare: 0.8
                onPressed: mouse => { startY = mapToItem(null, 0, mouse.y).y; startShare = sheet.share }
                onPositionChanged: mouse => {
                    const dy = mapToItem(null, 0, mouse.y).y - startY
                    sheet.share = Math.max(0.5, Math.min(0.8, startShare - dy / sheet.fullHeight))
                }
            }
            Rectangle {
                objectName: "aiClose"
                anchors.right: parent.right; anchors.rightMargin: Theme.s(16)
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.s(28); height: width; radius: width / 2
                color: "#F1F3F7"
                Text { anchors.centerIn: parent; text: "✕"; font.pixelSize: Theme.sp(13); color: Theme.subtle }
                MouseArea {
                    anchors.fill: parent
                    onClicked: { AiSummaryPanels.dispose(); sheet.controller = null; sheet.finish(undefined) }
                }
            }
        }

        Item {
            id: waiting
            objectName: "aiWaiting"
            anchors.top: header.bottom; anchors.bottom: buttons.top
            width: parent.width
            visible: sheet.controller && sheet.controller.loading && sheet.controller.content.length === 0
            Column {
                anchors.centerIn: parent
                spacing: Theme.s(12)
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: waiting.visible }
                Text { text: "正在提炼核心内容..."; font.pixelSize: Theme.sp(13); color: Theme.subtle }
            }
        }

        Flickable {
            id: flick
            objectName: "aiContentView"
            anchors.top: header.bottom; anchors.bottom: buttons.top
            anchors.left: parent.left; anchors.right: parent.right
            anchors.margins: Theme.s(16)
            visible: !waiting.visible
            clip: true
            contentHeight: contentColumn.height
            boundsBehavior: Flickable.DragAndOvershootBounds
            Component.onCompleted: if (sheet.controller) contentY = sheet.controller.scrollY
            onMovementEnded: if (sheet.controller) sheet.controller.scrollY = contentY
            Column {
                id: contentColumn
                width: flick.width
                spacing: Theme.s(8)
                TextEdit {
                    objectName: "aiContent"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.MarkdownText
                    text: sheet.controller ? sheet.controller.content : ""
                    font.pixelSize: Theme.sp(14)
                    color: Theme.text
                }
                Row {
                    visible: sheet.controller && sheet.controller.loading
                    spacing: Theme.s(6)
                    BusyIndicator { width: Theme.s(18); height: width; running: parent.visible }
                    Text { text: "AI 正在思考..."; font.pixelSize: Theme.sp(12); color: Theme.subtle; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }

        Row {
            id: buttons
            anchors.bottom: parent.bottom; anchors.bottomMargin: Theme.s(12)
            x: Theme.s(16)
            width: parent.width - Theme.s(32)
            height: Theme.s(44)
            spacing: Theme.s(12)
            Rectangle {
                objectName: "aiCopy"
                width: (parent.width - parent.spacing) / 3; height: parent.height
                radius: Theme.s(10)
                border.color: Theme.divider; color: "white"
                Text { anchors.centerIn: parent; text: "❐ 复制"; font.pixelSize: Theme.sp(14); color: Theme.text }
                MouseArea { anchors.fill: parent; onClicked: if (sheet.controller) sheet.controller.copyContent() }
            }
            Rectangle {
                objectName: "aiRegenerate"
                readonly property bool busy: sheet.controller !== null && sheet.controller.loading
                width: (parent.width - parent.spacing) * 2 / 3; height: parent.height
                radius: Theme.s(10)
                color: busy ? Qt.lighter(Theme.accent, 1.5) : Theme.accent
                Row {
                    anchors.centerIn: parent
                    spacing: Theme.s(6)
                    BusyIndicator { visible: parent.parent.busy; running: visible; width: Theme.s(18); height: width }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.parent.busy ? "生成中..." : "↻ 重新生成"
                        font.pixelSize: Theme.sp(14); color: "white"
                    }
                }
                MouseArea { anchors.fill: parent; enabled: !parent.busy; onClicked: sheet.controller.loadAiSummary() }
            }
        }
    }
}
