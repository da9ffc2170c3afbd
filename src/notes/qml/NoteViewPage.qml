import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Notes

// One saved note: title, date and length, the transcript by sections (the one being heard is
// marked), and the player. Everything it shows lives in its NoteViewController.
Rectangle {
    id: page
    objectName: "noteViewPage"
    property var params: ({})
    readonly property alias controller: viewer
    color: Theme.background

    NoteViewController {
        id: viewer
        objectName: "noteViewController"
        noteId: page.params && page.params.id !== undefined ? String(page.params.id) : ""
    }

    Rectangle {
        id: bar
        width: parent.width
        height: Theme.s(52)
        color: Theme.background
        Text {
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            x: Theme.s(12)
            text: "‹"
            font.pixelSize: Theme.s(30)
            color: Theme.text
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: Router.pop() }
        }
        Text {
            anchors.centerIn: parent
            text: "预览"
            font.pixelSize: Theme.sp(17); font.bold: true
            color: Theme.text
        }
        Text {
            objectName: "menuButton"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right; anchors.rightMargin: Theme.s(16)
            text: "✦"
            font.pixelSize: Theme.sp(20)
            color: Theme.accent
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: menu.popup(parent, 0, parent.height) }
            AppMenu {
                id: menu
                objectName: "viewerMenu"
                AppMenuItem { objectName: "menuAi"; text: "AI总结"; onTriggered: viewer.menuChosen("ai") }
                AppMenuItem { objectName: "menuDelete"; text: "删除"; destructive: true; onTriggered: viewer.menuChosen("delete") }
            }
        }
    }

    ListView {
        id: list
        objectName: "sectionList"
        anchors.top: bar.bottom
        anchors.bottom: panel.top
        width: parent.width
        clip: true
        model: viewer.sections
        spacing: Theme.s(24)
        boundsBehavior: Flickable.StopAtBounds
        header: Column {
            width: list.width
            spacing: Theme.s(10)
            // The header grows when the note arrives (a long title wraps); the list keeps showing it.
            onHeightChanged: if (!list.moving) list.contentY = list.originY
            Item {
                objectName: "titleBlock"
                x: Theme.s(16)
                width: parent.width - Theme.s(32)
                height: titleText.height
                Text {
                    id: titleText
                    objectName: "noteTitle"
                    width: parent.width - Theme.s(28)
                    text: viewer.title
                    font.pixelSize: Theme.sp(20); font.bold: true
                    color: Theme.text
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
                Text {
                    anchors.left: titleText.right; anchors.leftMargin: Theme.s(6)
                    anchors.verticalCenter: titleText.verticalCenter
                    text: "✎"; font.pixelSize: Theme.sp(16); color: Theme.subtle
                }
                MouseArea { anchors.fill: parent; onClicked: viewer.editTitle() }
            }
            Row {
                x: Theme.s(16)
                spacing: Theme.s(16)
                Text { objectName: "noteDate"; text: "▦ " + viewer.dateText; font.pixelSize: Theme.sp(12); color: Theme.subtle }
                Text { objectName: "noteDuration"; text: "◷ " + viewer.durationText; font.pixelSize: Theme.sp(12); color: Theme.subtle }
            }
            Rectangle { x: Theme.s(16); width: parent.width - Theme.s(32); height: 1; color: Theme.divider }
            Item { width: 1; height: Theme.s(4) }
        }
        footer: Item { width: 1; height: Theme.s(16) }

        delegate: Rectangle {
            id: entry
            objectName: "section" + index
            required property int index
            required property string original
            required property string translation
            required property string startText
            required property var duration
            readonly property bool current: viewer.player.currentSection === index
            x: Theme.s(8)
            width: list.width - Theme.s(16)
            height: body.height + Theme.s(12)
            radius: Theme.s(8)
            color: current ? "#E6EEFF" : "transparent"
            Column {
                id: body
                x: Theme.s(8); y: Theme.s(6)
                width: parent.width - Theme.s(16)
                spacing: Theme.s(10)
                Item {
                    width: parent.width
                    height: Theme.s(24)
                    Rectangle {
                        objectName: "chip" + entry.index
                        height: parent.height
                        width: chipText.implicitWidth + Theme.s(16)
                        radius: height / 2
                        color: entry.current ? Theme.accent : "#E6E9EF"
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: "▶ " + entry.startText
                            font.pixelSize: Theme.sp(11)
                            color: entry.current ? "white" : "#555B66"
                        }
                        MouseArea { anchors.fill: parent; onClicked: viewer.player.seekTo(Number(entry.duration)) }
                    }
                    Row {
                        anchors.right: parent.right
                        height: parent.height
                        spacing: Theme.s(8)
                        EditButton { objectName: "editOriginal" + entry.index; label: "原文"; onTapped: viewer.editSection(entry.index, true) }
                        EditButton { objectName: "editTranslation" + entry.index; label: "译文"; onTapped: viewer.editSection(entry.index, false) }
                    }
                }
                Text {
                    objectName: "original" + entry.index
                    width: parent.width
                    text: entry.original
                    wrapMode: Text.Wrap
                    lineHeight: 1.6
                    color: viewer.textStyle.originalFontColor
                    font.pixelSize: Theme.sp(viewer.textStyle.originalFontSize)
                    MouseArea { anchors.fill: parent; onClicked: fontDialog.openFor(true) }
                }
                Item {
                    objectName: "translationBlock" + entry.index
                    visible: entry.translation.length > 0
                    width: parent.width
                    height: visible ? translationText.height : 0
                    Rectangle {
                        width: 3; height: parent.height
                        color: viewer.textStyle.targetFontColor; opacity: 0.3
                    }
                    Text {
                        id: translationText
                        objectName: "translation" + entry.index
                        x: Theme.s(12)
                        width: parent.width - x
                        text: entry.translation
                        wrapMode: Text.Wrap
                        lineHeight: 1.6
                        color: viewer.textStyle.targetFontColor
                        font.pixelSize: Theme.sp(viewer.textStyle.targetFontSize)
                        MouseArea { anchors.fill: parent; onClicked: fontDialog.openFor(false) }
                    }
                }
            }
        }
        // Keeps the section being heard in view.
        Connections {
            target: viewer.player
            function onCurrentSectionChanged() {
                if (viewer.player.currentSection >= 0 && viewer.player.playing)
                    list.positionViewAtIndex(viewer.player.currentSection, ListView.Contain)
            }
        }
    }

    // The transcription screen's colour and size picker, for the originals or the translations.
    TextStyleDialog {
        id: fontDialog
        textStyle: viewer.textStyle
    }

    PlayerPanel {
        id: panel
        objectName: "playerPanel"
        anchors.bottom: parent.bottom
        width: parent.width
        player: viewer.player
        message: viewer.playbackMessage
        onExportTapped: viewer.openExportMenu()
    }

    component EditButton: Rectangle {
        id: button
        property string label
        signal tapped()
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        width: editText.implicitWidth + Theme.s(14); height: Theme.s(22)
        radius: Theme.s(4)
        color: "#F1F3F7"
        Text { id: editText; anchors.centerIn: parent; text: "✎ " + button.label; font.pixelSize: Theme.sp(11); color: "#555B66" }
        MouseArea { anchors.fill: parent; onClicked: button.tapped() }
    }
}
