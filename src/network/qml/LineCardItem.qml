import QtQuick
import Lingora.Ui
import Lingora.Network

// One measured line on the line selection page; the model row's roles say how it looks.
Rectangle {
    id: card
    signal tapped()
    height: Theme.s(68)
    radius: Theme.s(12)
    color: Theme.card
    border.width: model.selected ? 2 : 0
    border.color: "#1E88E5"

    component Tag: Rectangle {
        property alias text: tagText.text
        property color tint
        height: tagText.implicitHeight + Theme.s(4)
        width: tagText.implicitWidth + Theme.s(10)
        radius: Theme.s(4)
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.5)
        border.width: 1
        Text {
            id: tagText
            anchors.centerIn: parent
            color: parent.tint
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(10)
        }
    }

    Rectangle {
        id: icon
        x: Theme.s(12)
        anchors.verticalCenter: parent.verticalCenter
        width: Theme.s(36); height: width; radius: width / 2
        color: Qt.rgba(model.colour.r, model.colour.g, model.colour.b, 0.12)
        StatusGlyph {
            visible: model.failed
            anchors.centerIn: parent
            width: Theme.s(18); height: width
            name: "wifiOff"
            color: model.colour
        }
        LineGlyph {
            objectName: "lineIcon_" + index
            visible: !model.failed
            anchors.centerIn: parent
            width: Theme.s(18); height: width
            name: model.icon
            color: model.colour
        }
    }

    Column {
        anchors.left: icon.right
        anchors.leftMargin: Theme.s(10)
        anchors.right: right.left
        anchors.rightMargin: Theme.s(8)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.s(4)
        Row {
            spacing: Theme.s(6)
            Text {
                objectName: "lineTitle_" + index
                anchors.verticalCenter: parent.verticalCenter
                text: model.title
                color: model.failed ? Theme.subtle : Theme.text
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(15)
                font.bold: true
            }
            Tag {
                objectName: "modeTag_" + index
                visible: model.modeTag.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: model.modeTag
                tint: model.colour
            }
            Tag {
                objectName: "recommendTag_" + index
                visible: model.recommended
                anchors.verticalCenter: parent.verticalCenter
                text: "推荐"
                tint: "#E53935"
            }
        }
        Row {
            spacing: Theme.s(4)
            LineGlyph {
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.s(11); height: width
                name: "lock"
                color: Theme.subtle
            }
            Text {
                objectName: "lineEndpoint_" + index
                anchors.verticalCenter: parent.verticalCenter
                text: model.maskedEndpoint
                color: Theme.subtle
                font.family: "monospace"
                font.pixelSize: Theme.sp(12)
            }
        }
    }

    Row {
        id: right
        anchors.right: parent.right
        anchors.rightMargin: Theme.s(14)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.s(8)
        Text {
            objectName: "lineLatency_" + index
            anchors.verticalCenter: parent.verticalCenter
            text: model.latencyText
            color: model.colour
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(15)
            font.bold: true
        }
        LineGlyph {
            objectName: "lineSelected_" + index
            visible: model.selected
            anchors.verticalCenter: parent.verticalCenter
            width: Theme.s(18); height: width
            name: "checkCircle"
            color: "#1E88E5"
        }
    }

    MouseArea { anchors.fill: parent; onClicked: card.tapped() }
}
