import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Notes

// The note viewer's player: position slider, times, and speed, back 10 s, play/pause, forward 10 s
// and export. Without playback it says why, and only export stays.
Rectangle {
    id: panel
    property PlaybackController player
    property string message
    signal exportTapped()
    height: content.height + Theme.s(16)
    color: "white"
    radius: Theme.s(16)
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: parent.radius; color: "white" }

    function timeText(seconds) {
        const s = Math.max(0, Math.floor(seconds))
        const h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60
        const two = n => (n < 10 ? "0" : "") + n
        return (h > 0 ? two(h) + ":" : "") + two(m) + ":" + two(r)
    }

    Column {
        id: content
        y: Theme.s(8)
        x: Theme.s(16)
        width: parent.width - Theme.s(32)
        spacing: Theme.s(2)
        Text {
            objectName: "playbackMessage"
            visible: panel.message.length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.message
            font.pixelSize: Theme.sp(12)
            color: Theme.warning
        }
        Slider {
            id: slider
            objectName: "positionSlider"
            width: parent.width
            height: Theme.s(28)
            from: 0
            to: Math.max(1, panel.player ? panel.player.duration : 1)
            enabled: panel.player && panel.player.available
            value: panel.player ? panel.player.position : 0
            onMoved: panel.player.seekTo(value)
        }
        Item {
            width: parent.width
            height: Theme.s(16)
            Text { objectName: "positionText"; text: panel.timeText(panel.player ? panel.player.position : 0); font.pixelSize: Theme.sp(11); color: Theme.subtle }
            Text { objectName: "durationText"; anchors.right: parent.right; text: panel.timeText(panel.player ? panel.player.duration : 0); font.pixelSize: Theme.sp(11); color: Theme.subtle }
        }
        Row {
            width: parent.width
            height: Theme.s(48)
            PlayerControl {
                objectName: "speedButton"
                label: panel.player ? panel.player.rateText : "1.0x"
                bold: true; tint: Theme.primary
                onTapped: speedMenu.popup(this, 0, -Theme.s(260) + height)
                AppMenu {
                    id: speedMenu
                    objectName: "speedMenu"
                    Repeater {
                        model: panel.player ? panel.player.rates : []
                        AppMenuItem {
                            required property var modelData
                            objectName: "speed" + Number(modelData).toFixed(1)
                            text: Number(modelData).toFixed(1) + "x"
                            onTriggered: panel.player.setRate(modelData)
                        }
                    }
                }
            }
            PlayerControl { objectName: "backButton10"; label: "↺10"; onTapped: panel.player.skipBack() }
            PlayerControl {
                objectName: "playButton"
                label: panel.player && panel.player.playing ? "❚❚" : "▶"
                tint: panel.player && panel.player.available ? Theme.accent : Theme.subtle
                big: true
                onTapped: panel.player.togglePlay()
            }
            PlayerControl { objectName: "forwardButton10"; label: "10↻"; onTapped: panel.player.skipForward() }
            PlayerControl { objectName: "exportButton"; label: "⇪"; onTapped: panel.exportTapped() }
        }
    }

    component PlayerControl: Item {
        id: control
        property string label
        property color tint: Theme.text
        property bool bold: false
        property bool big: false
        signal tapped()
        width: (parent ? parent.width : 320) / 5
        height: parent ? parent.height : 48
        Rectangle {
            visible: control.big
            anchors.centerIn: parent
            width: Theme.s(44); height: width; radius: width / 2
            color: "#E6EEFF"
        }
        Text {
            anchors.centerIn: parent
            text: control.label
            color: control.tint
            font.bold: control.bold
            font.pixelSize: Theme.sp(control.big ? 18 : 15)
        }
        MouseArea { anchors.fill: parent; onClicked: control.tapped() }
    }
}
