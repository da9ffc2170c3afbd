import QtQuick
import Lingora.Ui

// A small grey chip: an icon glyph and a short text.
Rectangle {
    id: badge
    property string glyph
    property string label
    width: row.implicitWidth + Theme.s(12)
    height: row.implicitHeight + Theme.s(4)
    radius: height / 2
    color: "#F1F3F7"
    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.s(3)
        Text { text: badge.glyph; font.pixelSize: Theme.sp(11); color: Theme.subtle }
        Text { text: badge.label; font.pixelSize: Theme.sp(11); color: Theme.subtle }
    }
}
