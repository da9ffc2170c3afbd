import QtQuick
import Lingora.Ui

// A sheet of entries with an optional title and a "取消" entry; closes with the chosen entry's
// value, or nothing.
BottomSheet {
    id: sheet
    objectName: "choiceSheet"
    property string title
    property var entries: []
    height: implicitHeight

    Column {
        width: parent ? parent.width : 360
        Text {
            visible: sheet.title.length > 0
            width: parent.width
            height: Theme.s(40)
            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            text: sheet.title
            font.pixelSize: Theme.sp(14); color: Theme.subtle
        }
        Repeater {
            model: sheet.entries
            MenuEntry {
                required property var modelData
                objectName: "choice_" + modelData.value
                label: modelData.label
                onTapped: sheet.finish(modelData.value)
            }
        }
        Rectangle { width: parent.width; height: Theme.s(6); color: Theme.background }
        MenuEntry { objectName: "choiceCancel"; label: "取消"; tint: Theme.subtle; onTapped: sheet.finish(undefined) }
        Item { width: 1; height: Theme.s(8) }
    }
}
