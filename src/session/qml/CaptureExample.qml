import QtQuick
import Lingora.Ui

// The example picture under the usage text: another application's window with the floating
// subtitles over it, drawn rather than shipped as a picture. Tapping it acts like the capture button.
Rectangle {
    id: example
    property string caption: "Floating subtitles"
    property string subtitle: "悬浮字幕"
    signal tapped()
    radius: Theme.s(10)
    color: "#2B3440"
    Rectangle {
        x: parent.width * 0.08; y: parent.height * 0.1
        width: parent.width * 0.84; height: parent.height * 0.5
        radius: Theme.s(6)
        color: "#44505E"
        Text { anchors.centerIn: parent; text: "▶"; color: "#C8D0DA"; font.pixelSize: Theme.sp(22) }
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.66
        width: parent.width * 0.8; height: parent.height * 0.26
        radius: Theme.s(6)
        color: "#CC000000"
        Column {
            anchors.centerIn: parent
            width: parent.width - Theme.s(12)
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight; text: example.caption; color: "white"; font.pixelSize: Theme.sp(10) }
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight; text: example.subtitle; color: "#FFD54F"; font.pixelSize: Theme.sp(10) }
        }
    }
    MouseArea { anchors.fill: parent; onClicked: example.tapped() }
}
