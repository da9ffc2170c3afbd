import QtQuick
import QtQuick.Controls
import Lingora.Ui

// A modal sheet along the bottom edge with rounded top corners and a drag handle. Like any ordinary
// sheet it closes on a tap outside or Escape (dismissed(), then the result it started with) unless
// it is made not dismissible.
Popup {
    id: sheet
    signal done(var result)
    signal dismissed()
    property bool dismissible: true
    property var result: undefined
    property bool finished: false
    property bool finishing: false
    property real fullHeight: parent ? parent.height : 600
    default property alias content: body.data
    function finish(value) { result = value; finishing = true; close() }

    parent: Theme.column ? Theme.column : Overlay.overlay
    modal: true
    focus: true
    x: 0
    width: parent ? parent.width : 360
    // Follows its content unless a sheet sets a height of its own.
    height: Math.min(implicitHeight, fullHeight)
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: dismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    background: Rectangle {
        color: "white"
        radius: 16
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 16; color: "white" }
    }
    contentItem: Item {
        implicitHeight: body.implicitHeight + 20
        Rectangle {
            objectName: "dragHandle"
            width: 40; height: 4; radius: 2; color: "#C8CDD6"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
        }
        Item {
            id: body
            anchors.fill: parent
            anchors.topMargin: 20
            implicitHeight: childrenRect.height
        }
    }
    onClosed: {
        if (finished) return
        if (!finishing) dismissed()
        finished = true
        done(result)
    }
}
