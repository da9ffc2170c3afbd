import QtQuick
import QtQuick.Controls
import Lingora.Shell

// Draws the notices of Toast: a loading notice blocks the screen; a text notice does not.
Item {
    id: overlay

    Rectangle {
        objectName: "loadingNotice"
        anchors.fill: parent
        visible: Toast.loadingVisible
        color: "#33000000"
        // Swallows every tap while shown (the system back action is ignored too).
        MouseArea { anchors.fill: parent; hoverEnabled: true; preventStealing: true }
        Keys.onPressed: (event) => event.accepted = true

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width * 0.8, column.implicitWidth + Theme.s(40))
            height: column.implicitHeight + Theme.s(32)
            radius: Theme.s(10)
            color: "white"
            Column {
                id: column
                anchors.centerIn: parent
                spacing: Theme.s(12)
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: Toast.loadingVisible; width: Theme.s(36); height: width }
                Text {
                    objectName: "loadingText"
                    width: Math.min(implicitWidth, overlay.width * 0.7)
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: Toast.loadingText
                    font.pixelSize: Theme.s(13)
                    color: Theme.text
                }
                Rectangle {
                    objectName: "switchLineLink"
                    visible: Toast.switchLinkVisible
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: linkRow.implicitWidth + Theme.s(20)
                    height: Theme.s(30)
                    radius: height / 2
                    border.color: Theme.accent
                    color: "transparent"
                    Row {
                        id: linkRow
                        anchors.centerIn: parent
                        spacing: Theme.s(4)
                        Text { text: "⇄"; color: Theme.accent; font.pixelSize: Theme.s(13) }
                        Text { text: "连接慢？点击切换线路"; color: Theme.accent; font.pixelSize: Theme.s(12) }
                    }
                    MouseArea { anchors.fill: parent; onClicked: Toast.switchLineTapped() }
                }
            }
        }
    }

    Rectangle {
        objectName: "toast"
        visible: Toast.toastVisible
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: parent.height * 0.12
        width: Math.min(toastText.implicitWidth + Theme.s(32), parent.width * 0.85)
        height: toastText.implicitHeight + Theme.s(20)
        radius: Theme.s(8)
        color: "#CC222222"
        Text {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, overlay.width * 0.85 - Theme.s(32))
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Toast.toastText
            color: "white"
            font.pixelSize: Theme.s(13)
        }
    }
}
