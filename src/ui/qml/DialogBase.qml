import QtQuick
import QtQuick.Controls
import Lingora.Ui

// A modal dialog centred on the window; finish(result) closes it with a result. Only a dismissible
// dialog closes on a tap outside or Escape: it then emits dismissed(), where a dialog routes the
// dismissal through its cancel action, and otherwise closes with the result it started with.
Popup {
    id: dialog
    signal done(var result)
    signal dismissed()
    property bool dismissible: false
    property var result: undefined
    property bool finished: false
    property bool finishing: false
    function finish(value) { result = value; finishing = true; close() }

    parent: Theme.column ? Theme.column : Overlay.overlay
    modal: true
    focus: true
    anchors.centerIn: parent
    padding: 0
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    background: Rectangle { radius: Theme.s(12); color: "white" }
    onClosed: {
        if (finished) return
        if (!finishing) dismissed()
        finished = true
        done(result)
    }
}
