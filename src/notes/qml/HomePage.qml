import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Notes

// The home page: header, the two start buttons and the saved notes.
Rectangle {
    id: page
    property var params: ({})
    color: Theme.background

    readonly property real sidePadding: width > 600 ? width * 0.1 : 16
    readonly property real contentWidth: Math.max(0, Math.min(width - 2 * sidePadding, 1280))
    readonly property real contentX: (width - contentWidth) / 2

    HomeController { id: controller; objectName: "homeController" }

    ListView {
        id: list
        objectName: "noteList"
        anchors.fill: parent
        clip: true
        spacing: 12
        model: controller.notes
        boundsBehavior: Flickable.StopAtBounds
        // No current row: a current row would scroll the header out of view.
        currentIndex: -1
        // A reload (or the header growing its count badge) keeps a list shown from the top at the top.
        property bool stickToTop: true
        onMovementEnded: stickToTop = atYBeginning
        onOriginYChanged: if (stickToTop) positionViewAtBeginning()
        onCountChanged: if (stickToTop) positionViewAtBeginning()

        header: Item {
            width: list.width
            height: head.height + 12

            Column {
                id: head
                x: page.contentX
                width: page.contentWidth

                Item { width: 1; height: Theme.s(24) }
                Text {
                    objectName: "appTitle"
                    text: "Lingora"
                    font.pixelSize: Theme.sp(24)
                    font.weight: Font.ExtraBold
                    color: Theme.text
                }
                Text {
                    objectName: "appSlogan"
                    text: "高效记录，跨越语言障碍"
                    font.pixelSize: Theme.sp(12)
                    color: Theme.subtle
                }
                Item { width: 1; height: Theme.s(20) }
                Rectangle {
                    objectName: "storageNotice"
                    visible: controller.storageNotice !== ""
                    width: parent.width
                    height: visible ? storageText.implicitHeight + Theme.s(16) : 0
                    radius: Theme.s(8)
                    color: "#FFF4E5"
                    border.color: "#F5B971"
                    Text {
                        id: storageText
                        objectName: "storageNoticeText"
                        anchors.verticalCenter: parent.verticalCenter
                        x: Theme.s(12)
                        width: parent.width - 2 * x
                        text: controller.storageNotice
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.sp(13)
                        color: "#8A4B00"
                    }
                }
                Item { width: 1; height: controller.storageNotice !== "" ? Theme.s(12) : 0 }
                Row {
                    width: parent.width
                    spacing: 16
                    ActionCard {
                        objectName: "startMic"
                        width: (parent.width - 16) / 2
                        title: "实时同传"
                        subtitle: "会议 / 面对面"
                        accent: "#2F6BFF"
                        MicrophoneImage { anchors.centerIn: parent }
                        onTapped: controller.startTr(false)
                    }
                    ActionCard {
                        objectName: "startVideo"
                        width: (parent.width - 16) / 2
                        title: "视频同传"
                        subtitle: "网课 / 直播"
                        accent: "#7B4DFF"
                        VideoCameraImage { anchors.centerIn: parent }
                        onTapped: controller.startTr(true)
                    }
                }
                Item { width: 1; height: Theme.s(12) }
                // The screen tools: subtitles for what the machine plays (its screen capture), the
                // text on the screen or copied, and a picture translated in place.
                Row {
                    objectName: "screenTools"
                    width: parent.width
                    spacing: Theme.s(8)
                    Repeater {
                        model: [["screenSessionTool", "屏幕同传", "/record_screen_transcribe"],
                                ["screenTextTool", "屏幕翻译", "/image_screen_transcribe"],
                                ["visionTool", "智能识别", "/vision"]]
                        Rectangle {
                            required property var modelData
                            objectName: modelData[0]
                            width: (parent.width - 2 * parent.spacing) / 3
                            height: Theme.s(36)
                            radius: height / 2
                            color: "white"
                            border.color: Theme.divider
                            Text {
                                anchors.centerIn: parent
                                width: parent.width - Theme.s(8)
                                horizontalAlignment: Text.AlignHCenter
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: Theme.sp(9)
                                text: parent.modelData[1]
                                font.pixelSize: Theme.sp(13)
                                color: Theme.text
                            }
                            MouseArea { anchors.fill: parent; onClicked: Router.push(parent.modelData[2]) }
                        }
                    }
                }
                Item { width: 1; height: Theme.s(24) }
                Row {
                    spacing: Theme.s(8)
                    Text {
                        id: heading
                        objectName: "recentHeading"
                        text: "最近记录"
                        font.pixelSize: Theme.sp(18)
                        font.bold: true
                        color: Theme.text
                    }
                    Rectangle {
                        objectName: "countBadge"
                        visible: controller.notes.count > 0
                        anchors.verticalCenter: heading.verticalCenter
                        width: countText.implicitWidth + Theme.s(14)
                        height: countText.implicitHeight + Theme.s(4)
                        radius: height / 2
                        color: "#E3ECFF"
                        Text {
                            id: countText
                            objectName: "countText"
                            anchors.centerIn: parent
                            text: controller.notes.count
                            font.pixelSize: Theme.sp(12)
                            color: Theme.accent
                        }
                    }
                }
                Item { width: 1; height: Theme.s(12) }
                EmptyNotes {
                    objectName: "emptyView"
                    width: parent.width
                    visible: controller.notes.count === 0
                    onTapped: controller.emptyTapped()
                }
            }
        }

        delegate: NoteCard {
            x: page.contentX
            width: page.contentWidth
            row: index
            noteId: model.id
            title: model.title
            durationText: model.durationText
            dateText: model.dateText
            onTapped: controller.openNote(noteId)
            onMoreTapped: controller.showMenu(noteId)
            onDeleteTapped: controller.confirmDelete(noteId)
            onRenameTapped: controller.rename(noteId)
            onContinueTapped: controller.continueNote(noteId)
        }

        footer: Item { width: 1; height: 30 + 12 }
    }
}
