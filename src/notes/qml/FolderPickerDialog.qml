import QtQuick
import QtQuick.Dialogs

// The desktop's folder dialog in the dialog host's shape: open(), then done(folder URL or nothing).
Item {
    id: picker
    signal done(var result)
    function open() { dialog.open() }
    FolderDialog {
        id: dialog
        title: "选择保存位置"
        onAccepted: picker.done(selectedFolder)
        onRejected: picker.done(undefined)
    }
}
