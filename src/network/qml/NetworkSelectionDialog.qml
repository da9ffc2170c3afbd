import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Network

// The line selection inside a dialog (opened from the live status panel): choosing a line closes it.
DialogBase {
    id: dialog
    objectName: "networkSelection"
    property bool inDialog: true
    dismissible: true
    width: (parent ? parent.width : 360) - 32
    height: (parent ? parent.height : 690) - 80
    background: Rectangle { radius: Theme.s(12); color: Theme.background }
    contentItem: LineSelectionView {
        radius: Theme.s(12)
        inDialog: dialog.inDialog
        onLeave: dialog.finish(undefined)
    }
}
