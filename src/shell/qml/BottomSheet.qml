import QtQuick
import QtQuick.Controls
import Lingora.Shell

// A modal sheet along the bottom edge with rounded top corners and a drag handle.
Popup {
    id: sheet
    signal done(var result)
    property var result: undefined
    property bool finished: false
    property real fullHeight: parent ? parent.height : 600
    default property alias content: body.data
    function finish(value) { result = value; close() }

    parent: Overlay.overlay
    modal: true
    x: 0
    width: parent ? parent.width : 360
    // Follows its content unless a sheet sets a height of its own.
    height: Math.min(implicitHeight, fullHeight)
    y: parent ? parent.height - height : 0
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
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
    onClosed: if (!finished) { finished = true; done(result) }
}
