import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Account

// The login sheet: a tall bottom sheet holding the QR login picker. Its result is true when a login
// completed and stored a device record, false when the completion failed, nothing when closed.
BottomSheet {
    id: sheet
    objectName: "loginSheet"
    height: parent ? parent.height * 0.9 : 600

    Item {
        width: sheet.width
        height: sheet.height - 20

        Text {
            objectName: "loginClose"
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(16)
            y: -Theme.s(8)
            text: "✕"
            color: Theme.subtle
            font.pixelSize: Theme.s(18)
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: sheet.finish(undefined) }
        }

        AppLoginPicker {
            id: picker
            anchors.fill: parent
            anchors.topMargin: Theme.s(24)
            onFinished: (signedIn) => sheet.finish(signedIn)
        }
    }

    Connections {
        target: sheet
        function onClosed() { picker.dispose() }
    }
}
