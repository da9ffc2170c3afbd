import QtQuick
import QtQuick.Controls
import Lingora.Shell

// A modal dialog centred on the window; finish(result) closes it with a result.
Popup {
    id: dialog
    signal done(var result)
    property var result: undefined
    property bool finished: false
    function finish(value) { result = value; close() }

    parent: Overlay.overlay
    modal: true
    anchors.centerIn: parent
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Rectangle { radius: Theme.s(12); color: "white" }
    onClosed: if (!finished) { finished = true; done(result) }
}
