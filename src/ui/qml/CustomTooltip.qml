import QtQuick
import QtQuick.Controls
import Lingora.Ui

// An icon that shows a help bubble when tapped; the bubble hides after 10 s, on a tap anywhere,
// and with the screen that holds the icon.
Item {
    id: tip
    property string icon: "ⓘ"
    property string message
    property var bubble: null
    implicitWidth: Theme.s(18)
    implicitHeight: Theme.s(18)

    Text { anchors.centerIn: parent; text: tip.icon; color: Theme.subtle; font.pixelSize: Theme.s(15) }
    MouseArea { anchors.fill: parent; onClicked: tip.show() }

    function hide() { if (bubble) { bubble.destroy(); bubble = null } }
    function show() {
        hide()
        const layer = Overlay.overlay
        const topLeft = tip.mapToItem(layer, 0, 0)
        bubble = bubbleComponent.createObject(layer, {
            iconRect: Qt.rect(topLeft.x, topLeft.y, tip.width, tip.height)
        })
    }
    Component.onDestruction: hide()

    Component {
        id: bubbleComponent
        Item {
            id: layer
            objectName: "tooltipLayer"
            anchors.fill: parent
            z: 900
            property rect iconRect
            property bool measured: false
            MouseArea { anchors.fill: parent; onPressed: (mouse) => { mouse.accepted = true; tip.hide() } }
            Timer { interval: 10000; running: true; onTriggered: tip.hide() }
            Rectangle {
                id: box
                objectName: "tooltipBubble"
                property point first: Geometry.tooltipFirst(layer.iconRect)
                property point placed: Geometry.tooltip(layer.iconRect, Qt.size(width, height), Qt.size(layer.width, layer.height))
                x: layer.measured ? placed.x : first.x
                y: layer.measured ? placed.y : first.y
                width: Math.min(200, label.implicitWidth + 20)
                height: label.implicitHeight + 16
                radius: 6
                color: "white"
                border.color: "#1A000000"
                Text {
                    id: label
                    x: 10; y: 8
                    width: Math.min(implicitWidth, 180)
                    wrapMode: Text.Wrap
                    text: tip.message
                    font.pixelSize: 12
                    color: "black"
                }
            }
            Component.onCompleted: Qt.callLater(function() { layer.measured = true })
        }
    }
}
