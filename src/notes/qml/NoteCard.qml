import QtQuick
import Lingora.Ui
import Lingora.Notes

// One saved note: icon, title, duration and date badges, the "more" button, and swipe actions.
Item {
    id: root
    property int row: 0
    property var noteId
    property string title
    property string durationText
    property string dateText
    // Where the card comes to rest (0 closed, -240 open).
    readonly property real restingOffset: swipe.restingOffset
    signal tapped()
    signal moreTapped()
    signal deleteTapped()
    signal renameTapped()
    signal continueTapped()

    objectName: "noteItem_" + row
    height: Theme.s(78)
    clip: true

    SwipeState { id: swipe; buttonCount: 3 }

    Row {
        anchors.right: parent.right
        height: parent.height
        visible: card.x < 0
        SwipeButton {
            objectName: "swipeDelete_" + root.row
            label: "删除"; color: "#E53935"
            onTapped: { swipe.close(); root.deleteTapped() }
        }
        SwipeButton {
            objectName: "swipeRename_" + root.row
            label: "重命名"; color: "#1E88E5"
            onTapped: { swipe.close(); root.renameTapped() }
        }
        SwipeButton {
            objectName: "swipeContinue_" + root.row
            label: "继续同传"; color: "#FB8C00"
            onTapped: { swipe.close(); root.continueTapped() }
        }
    }

    Rectangle {
        id: card
        objectName: "noteCard_" + root.row
        width: parent.width
        height: parent.height
        x: swipe.offset
        radius: Theme.s(12)
        color: Theme.card

        Behavior on x {
            enabled: !swipe.dragging
            NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
        }

        MouseArea {
            id: touch
            anchors.fill: parent
            property real startX: 0
            property real startY: 0
            property bool moved: false

            function along(mouse) { return mapToItem(root, mouse.x, mouse.y) }
            onPressed: (mouse) => {
                const p = along(mouse)
                startX = p.x
                startY = p.y
                moved = false
            }
            onPositionChanged: (mouse) => {
                const p = along(mouse)
                const dx = p.x - startX
                if (!moved) {
                    // Only a mostly horizontal movement beyond the slop is a swipe.
                    if (Math.abs(dx) < 8 || Math.abs(dx) < Math.abs(p.y - startY)) return
                    moved = true
                    preventStealing = true
                }
                swipe.dragBy(dx)
            }
            onReleased: {
                preventStealing = false
                if (moved) swipe.release()
                else if (swipe.opened) swipe.close()
                else root.tapped()
            }
            onCanceled: {
                preventStealing = false
                if (moved) swipe.release()
            }
        }

        Rectangle {
            id: iconBox
            x: Theme.s(14)
            anchors.verticalCenter: parent.verticalCenter
            width: 50; height: 50
            radius: 12
            color: "#E8EEFF"
            DocumentIcon { anchors.centerIn: parent; tint: Theme.accent }
        }

        Column {
            anchors.left: iconBox.right
            anchors.leftMargin: Theme.s(12)
            anchors.right: more.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.s(6)
            Text {
                objectName: "noteTitle_" + root.row
                width: parent.width
                text: root.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.sp(15)
                font.bold: true
                color: Theme.text
            }
            Row {
                spacing: Theme.s(8)
                InfoBadge { objectName: "noteDuration_" + root.row; glyph: "◷"; label: root.durationText }
                InfoBadge { objectName: "noteDate_" + root.row; glyph: "▦"; label: root.dateText }
            }
        }

        Item {
            id: more
            objectName: "noteMore_" + root.row
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.s(44); height: parent.height
            Text {
                anchors.centerIn: parent
                text: "⋮"
                font.pixelSize: Theme.s(20)
                color: Theme.subtle
            }
            MouseArea { anchors.fill: parent; onClicked: root.moreTapped() }
        }
    }
}
