import QtQuick
import Lingora.Ui
import Lingora.Network

// The network status chip of the session screens' title bar: the server latency, or a warning on a
// red background with a pulsing glow when the link is poor. The screen sets latency and connected
// on each repaint; tapped() is for opening the live status panel.
Item {
    id: chip
    property alias latency: model.latency
    property alias connected: model.connected
    readonly property NetworkStatusModel status: model
    signal tapped()

    // The glow's animation value, 0 → 4 and back while a warning shows.
    property real glow: 0
    readonly property bool pulsing: model.pulsing

    implicitWidth: background.width
    implicitHeight: background.height

    NetworkStatusModel { id: model; objectName: "networkStatusModel" }

    SequentialAnimation on glow {
        running: chip.pulsing
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 4; duration: 1500; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 4; to: 0; duration: 1500; easing.type: Easing.InOutQuad }
        onRunningChanged: if (!running) chip.glow = 0
    }

    // The glow: red at 40 % spread by half the animation value and blurred by 2 + its value,
    // drawn as three fading rings.
    Repeater {
        model: chip.pulsing ? 3 : 0
        Rectangle {
            objectName: "networkStatusGlow"
            readonly property real grow: chip.glow / 2 + (index + 1) * (2 + chip.glow) / 3
            x: -grow; y: -grow
            width: background.width + 2 * grow
            height: background.height + 2 * grow
            radius: background.radius + grow
            color: Qt.rgba(1, 0x52 / 255, 0x52 / 255, 0.4 / (index + 1.5))
        }
    }

    Rectangle {
        id: background
        objectName: "networkStatusBackground"
        width: row.width + Theme.s(16)
        height: Theme.s(24)
        radius: height / 2
        color: model.warning ? "#FF5252" : Qt.rgba(0.5, 0.5, 0.5, 0.08)

        Row {
            id: row
            anchors.centerIn: parent
            spacing: Theme.s(4)
            readonly property color tint: model.warning ? "white" : model.color

            Item {
                width: Theme.s(14); height: Theme.s(14)
                anchors.verticalCenter: parent.verticalCenter
                ProgressRing {
                    objectName: "networkStatusRing"
                    anchors.centerIn: parent
                    width: Theme.s(10); height: Theme.s(10)
                    strokeWidth: 1.5
                    color: row.tint
                    visible: model.showsRing
                }
                StatusGlyph {
                    objectName: "networkStatusIcon"
                    anchors.fill: parent
                    name: model.iconName
                    color: row.tint
                    visible: !model.showsRing
                }
            }
            Text {
                objectName: "networkStatusText"
                anchors.verticalCenter: parent.verticalCenter
                text: model.text
                color: row.tint
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(11)
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "networkStatusArrow"
                anchors.verticalCenter: parent.verticalCenter
                visible: model.warning
                text: "›"
                color: "white"
                font.pixelSize: Theme.sp(13)
                font.bold: true
            }
        }
    }

    MouseArea {
        objectName: "networkStatusTap"
        anchors.fill: background
        onClicked: chip.tapped()
    }
}
