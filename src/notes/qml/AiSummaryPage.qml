import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Notes

// "/ai_summary": the AI summary of the note given as the route's argument, as plain text.
Rectangle {
    id: page
    objectName: "aiSummaryPage"
    property var params: ({})
    color: Theme.background

    AiSummaryController {
        id: summary
        objectName: "aiSummaryController"
        note: page.params && page.params.note ? page.params.note : ({})
        onMessage: text => { snack.text = text; snack.visible = true; snackTimer.restart() }
    }

    TitleBar {
        id: bar
        title: "AI总结"
        Text {
            objectName: "aiPageCopy"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right; anchors.rightMargin: Theme.s(16)
            text: "❐"
            font.pixelSize: Theme.sp(20); color: Theme.text
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: summary.copy() }
        }
    }

    Rectangle {
        id: card
        anchors.top: bar.bottom; anchors.bottom: regenerate.top
        anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: Theme.s(16)
        radius: 20
        color: "white"
        Flickable {
            id: flick
            objectName: "aiPageScroll"
            anchors.fill: parent
            anchors.margins: Theme.s(16)
            clip: true
            contentHeight: body.height
            TextEdit {
                id: body
                objectName: "aiPageContent"
                width: flick.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: summary.plainContent
                font.pixelSize: Theme.sp(14)
                color: Theme.text
            }
        }
    }

    Rectangle {
        id: regenerate
        objectName: "aiPageRegenerate"
        anchors.bottom: parent.bottom; anchors.bottomMargin: Theme.s(20)
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width * 0.8; height: Theme.s(46)
        radius: Theme.s(10)
        color: Theme.primary
        Text { anchors.centerIn: parent; text: "重新生成"; color: "white"; font.pixelSize: Theme.sp(15) }
        MouseArea { anchors.fill: parent; onClicked: summary.regenerate() }
    }

    Rectangle {
        id: snack
        objectName: "aiPageMessage"
        property alias text: snackText.text
        visible: false
        anchors.bottom: parent.bottom; anchors.bottomMargin: Theme.s(80)
        anchors.horizontalCenter: parent.horizontalCenter
        width: snackText.implicitWidth + Theme.s(32); height: Theme.s(36)
        radius: Theme.s(8)
        color: "#323232"
        Text { id: snackText; anchors.centerIn: parent; color: "white"; font.pixelSize: Theme.sp(13) }
        Timer { id: snackTimer; interval: 2000; onTriggered: snack.visible = false }
    }
}
