import QtQuick
import Lingora.Ui
import Lingora.Notes

// Shown instead of the list while there are no notes.
Item {
    id: empty
    signal tapped()
    height: column.implicitHeight + Theme.s(40)

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: Theme.s(20)
        spacing: Theme.s(10)
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 110; height: 110
            radius: width / 2
            color: "white"
            DocumentIcon { anchors.centerIn: parent; scale_: 1.6 }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "暂无记录"
            font.pixelSize: Theme.sp(17)
            color: Theme.text
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "点击上方按钮开始同传"
            font.pixelSize: Theme.sp(13)
            color: Theme.subtle
        }
    }
    MouseArea { anchors.fill: parent; onClicked: empty.tapped() }
}
