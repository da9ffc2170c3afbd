import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Account

// The update offer: only "稍后" closes it; "立即更新" opens the download address and stays.
DialogBase {
    id: dialog
    objectName: "updateDialog"
    property string title
    property string description
    property string url
    // Neither a tap outside nor Escape closes the offer.
    dismissible: false
    width: Math.min((parent ? parent.width : 360) * 0.75, 420)

    UpdatePrompt { id: prompt }

    contentItem: Column {
        width: dialog.width
        Item { width: 1; height: Theme.s(20) }
        Text {
            objectName: "updateTitle"
            width: parent.width - Theme.s(32)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.title
            font.pixelSize: Theme.sp(16)
            font.bold: true
            color: Theme.text
        }
        Item { width: 1; height: Theme.s(8) }
        Text {
            objectName: "updateDescription"
            width: parent.width - Theme.s(32)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.description
            font.pixelSize: Theme.sp(13)
            color: Theme.text
        }
        Item { width: 1; height: Theme.s(18) }
        Rectangle { width: parent.width; height: 1; color: Theme.divider }
        Row {
            width: parent.width
            height: 44
            Text {
                objectName: "updateLater"
                width: (parent.width - 1) / 2; height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: "稍后"; color: Theme.accent; font.pixelSize: Theme.sp(15)
                MouseArea { anchors.fill: parent; onClicked: { prompt.later(); dialog.finish(false) } }
            }
            Rectangle { width: 1; height: parent.height; color: Theme.divider }
            Text {
                objectName: "updateNow"
                width: (parent.width - 1) / 2; height: parent.height
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                text: "立即更新"; color: Theme.accent; font.pixelSize: Theme.sp(15); font.bold: true
                MouseArea { anchors.fill: parent; onClicked: prompt.update(dialog.url) }
            }
        }
    }
}
