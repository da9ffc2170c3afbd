import QtQuick
import QtQuick.Dialogs

// The desktop's folder dialog in the dialog host's shape: open(), then done(folder URL or nothing).
// A dialog that cannot be shown (the desktop has no native one and Qt's own lacks a QML module)
// reports { error: ... } at once instead of leaving its caller waiting.
Item {
    id: picker
    property url currentFolder
    signal done(var result)
    function open() {
        if (picker.currentFolder.toString().length > 0)
            dialog.currentFolder = picker.currentFolder
        dialog.open()
        if (!dialog.visible)
            picker.done({ error: "folder dialog could not be shown" })
    }
    FolderDialog {
        id: dialog
        objectName: "folderDialog"
        title: "选择保存位置"
        onAccepted: picker.done(selectedFolder)
        onRejected: picker.done(undefined)
    }
}
