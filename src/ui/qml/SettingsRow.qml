import QtQuick
import Lingora.Ui

// One entry of a settings card: icon, title, optional grey subtitle, a trailing control or chevron.
Item {
    id: row
    property string glyph
    property string title
    property string subtitle
    property bool chevron: false
    property bool last: false
    property string trailingText
    // The trailing text is cut (with an ellipsis) beyond this width.
    property real trailingMaxWidth: width * 0.6
    default property alias trailing: trailingBox.data
    signal tapped()

    width: parent ? parent.width : 320
    height: Math.max(Theme.s(56), texts.implicitHeight + Theme.s(20))

    MouseArea { anchors.fill: parent; onClicked: row.tapped() }
    // A box of one width for every glyph, so that the titles of all rows start at one line.
    Text {
        id: icon
        x: Theme.s(14)
        width: Theme.s(22)
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: row.glyph
        color: Theme.primary
        font.pixelSize: Theme.s(18)
    }
    Column {
        id: texts
        anchors.left: icon.right
        anchors.leftMargin: Theme.s(12)
        anchors.right: trailingArea.left
        anchors.rightMargin: Theme.s(8)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.s(2)
        Text { objectName: row.objectName + "Title"; width: parent.width; text: row.title; font.pixelSize: Theme.sp(15); color: Theme.text; elide: Text.ElideRight }
        Text {
            width: parent.width
            visible: row.subtitle.length > 0
            text: row.subtitle
            font.pixelSize: Theme.sp(11)
            color: Theme.subtle
            wrapMode: Text.Wrap
        }
    }
    Row {
        id: trailingArea
        anchors.right: parent.right
        anchors.rightMargin: Theme.s(12)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.s(6)
        Text {
            objectName: row.objectName + "Trailing"
            visible: row.trailingText.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: row.trailingText
            color: Theme.subtle
            font.pixelSize: Theme.sp(13)
            elide: Text.ElideRight
            maximumLineCount: 1
            width: Math.min(implicitWidth, row.trailingMaxWidth)
        }
        Item {
            id: trailingBox
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
        Text {
            visible: row.chevron
            anchors.verticalCenter: parent.verticalCenter
            text: "›"
            color: Theme.subtle
            font.pixelSize: Theme.s(22)
        }
    }
    Rectangle {
        visible: !row.last
        anchors.bottom: parent.bottom
        x: Theme.s(14)
        width: parent.width - Theme.s(28)
        height: 1
        color: Theme.divider
    }
}
