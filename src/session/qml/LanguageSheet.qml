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
            Column {
                x: Theme.s(20)
                anchors.verticalCenter: parent.verticalCenter
                Text { text: modelData.cnName; font.pixelSize: Theme.sp(15); color: Theme.text }
                Text { text: modelData.enName; font.pixelSize: Theme.sp(12); color: Theme.subtle }
            }
            Rectangle { anchors.bottom: parent.bottom; x: Theme.s(20); width: parent.width - Theme.s(40); height: 1; color: Theme.divider }
            MouseArea { anchors.fill: parent; onClicked: sheet.finish(index) }
        }
    }
}
