import QtQuick
import QtQuick.Controls
import Lingora.Ui

// Draws the notices of Toast on the window's overlay layer, above every dialog and sheet: a loading
// notice is a modal popup that takes every tap and key (Escape and back too) while it is shown; a
// text notice lets everything through.
Item {
    id: notices

    Popup {
        id: loading
        parent: Overlay.overlay
        x: 0
        y: 0
        width: parent ? parent.width : 0
        height: parent ? parent.height : 0
        z: Theme.noticeZ
        padding: 0
        modal: true
        // The popup covers the window and draws its own shade; no second dimmer under it.
        dim: false
        focus: true
        closePolicy: Popup.NoAutoClose
        visible: Toast.loadingVisible
        background: Rectangle { color: "#33000000" }

        contentItem: FocusScope {
            objectName: "loadingNotice"
            focus: true
            Keys.onPressed: (event) => event.accepted = true
            Keys.onReleased: (event) => event.accepted = true
            // Keeps the keyboard while shown, whatever had it before.
            onVisibleChanged: if (visible) forceActiveFocus()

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
                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        running: Toast.loadingVisible
                        width: Theme.s(36)
                        height: width
                    }
                    Text {
                        objectName: "loadingText"
                        width: Math.min(implicitWidth, loading.width * 0.7)
                        anchors.horizontalCenter: parent.horizontalCenter
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Toast.loadingText
                        font.pixelSize: Theme.sp(13)
                        color: Theme.text
                    }
                    Rectangle {
                        objectName: "switchLineLink"
                        visible: Toast.switchLinkVisible
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: linkRow.implicitWidth + Theme.s(20)
                        height: Math.max(Theme.s(30), linkRow.implicitHeight + Theme.s(8))
                        radius: height / 2
                        border.color: Theme.accent
                        color: "transparent"
                        Row {
                            id: linkRow
                            anchors.centerIn: parent
                            spacing: Theme.s(4)
                            Text { text: "⇄"; color: Theme.accent; font.pixelSize: Theme.sp(13) }
                            Text { text: "连接慢？点击切换线路"; color: Theme.accent; font.pixelSize: Theme.sp(12) }
                        }
                        MouseArea { anchors.fill: parent; onClicked: Toast.switchLineTapped() }
                    }
                }
            }
        }
    }

    // A plain item on the overlay layer: drawn above the popups, but no tap stops at it.
    Rectangle {
        id: toast
        objectName: "toast"
        readonly property real layerWidth: parent ? parent.width : 0
        parent: Overlay.overlay
        z: Theme.noticeZ + 1
        visible: Toast.toastVisible && parent !== null
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        anchors.bottom: parent ? parent.bottom : undefined
        anchors.bottomMargin: parent ? parent.height * 0.12 : 0
        width: Math.min(toastText.implicitWidth + Theme.s(32), layerWidth * 0.85)
        height: toastText.implicitHeight + Theme.s(20)
        radius: Theme.s(8)
        color: "#CC222222"
        Text {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, toast.layerWidth * 0.85 - Theme.s(32))
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Toast.toastText
            color: "white"
            font.pixelSize: Theme.sp(13)
        }
    }
}
