import QtQuick
import Lingora.Ui

// Shown for a route whose screen is not part of this build yet.
Rectangle {
    property var params: ({})
    color: Theme.background
    TitleBar { id: bar; title: params.route || "" }
    Text {
        anchors.centerIn: parent
        width: parent.width * 0.8
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: "此页面在当前版本中尚未提供"
        color: Theme.subtle
        font.pixelSize: Theme.sp(14)
    }
}
