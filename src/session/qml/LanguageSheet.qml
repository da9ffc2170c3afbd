import QtQuick
import QtQuick.Controls
import Lingora.Ui

// One row per language (Chinese name, English name); a tap closes the sheet with its index.
BottomSheet {
    id: sheet
    objectName: "languageSheet"
    property var languages: []
    height: Math.min(Theme.s(560), (parent ? parent.height : 690) * 0.8)

    ListView {
        objectName: "languageList"
        width: sheet.width
        height: sheet.height - 20
        clip: true
        model: sheet.languages
        delegate: Item {
            objectName: "language_" + index
            width: ListView.view.width
            height: Theme.s(56)
            // A target the chosen engine cannot translate into stays selectable, dimmed and marked.
            readonly property bool unavailable: modelData.unavailable === true
            Column {
                x: Theme.s(20)
                width: parent.width - x - Theme.s(20) - (unsupportedMark.visible ? unsupportedMark.width + Theme.s(8) : 0)
                anchors.verticalCenter: parent.verticalCenter
                opacity: unavailable ? 0.5 : 1
                Text { width: parent.width; elide: Text.ElideRight; text: modelData.cnName; font.pixelSize: Theme.sp(15); color: Theme.text }
                Text { width: parent.width; elide: Text.ElideRight; text: modelData.enName || ""; font.pixelSize: Theme.sp(12); color: Theme.subtle }
            }
            Text {
                id: unsupportedMark
                objectName: "languageUnsupported_" + index
                visible: unavailable
                anchors.right: parent.right
                anchors.rightMargin: Theme.s(20)
                anchors.verticalCenter: parent.verticalCenter
                text: "当前引擎不支持"
                font.pixelSize: Theme.sp(12)
                color: Theme.warning
            }
            Rectangle { anchors.bottom: parent.bottom; x: Theme.s(20); width: parent.width - Theme.s(40); height: 1; color: Theme.divider }
            MouseArea { anchors.fill: parent; onClicked: sheet.finish(index) }
        }
    }
}
