import QtQuick
import Lingora.Ui

// A note's operation menu; closes with "view", "continue", "rename" or "delete".
BottomSheet {
    id: sheet
    objectName: "noteMenu"
    height: implicitHeight

    Column {
        width: parent ? parent.width : 360
        MenuEntry { objectName: "menuView"; label: "查看详情"; onTapped: sheet.finish("view") }
        MenuEntry { objectName: "menuContinue"; label: "继续同传"; onTapped: sheet.finish("continue") }
        MenuEntry { objectName: "menuRename"; label: "重命名"; onTapped: sheet.finish("rename") }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        MenuEntry { objectName: "menuDelete"; label: "删除记录"; tint: Theme.danger; onTapped: sheet.finish("delete") }
        Item { width: 1; height: Theme.s(12) }
    }
}
