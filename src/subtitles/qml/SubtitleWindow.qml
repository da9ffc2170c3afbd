import QtQuick
import QtQuick.Controls
import Lingora.Subtitles

// The floating subtitle window: a tool row (drag it to move the window; font size, colours, the
// original on or off, close) over the newest original text and its translation.
Rectangle {
    id: root
    property int windowId: 0
    property string argument
    readonly property string fontFamily: "WenQuanYi Micro Hei"

    color: Qt.rgba(0, 0, 0, 0.54)
    width: 400
    height: 150

    SubtitleController { id: controller; objectName: "subtitleController"; windowId: root.windowId }

    Connections {
        target: controller
        // After the frame that lays out the new text.
        function onScrollToBottomRequested() { Qt.callLater(root.scrollToBottom) }
    }
    function scrollToBottom() {
        if (controller.closed) return
        if (controller.showOriginal) originalArea.toEnd()
        translationArea.toEnd()
    }

    component ToolGlyph: Text {
        id: glyph
        property string tip
        signal tapped()
        width: 28; height: 28
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: "white"
        font.family: root.fontFamily
        font.pixelSize: 15
        font.bold: true
        MouseArea {
            id: glyphArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: glyph.tapped()
        }
        ToolTip.visible: tip !== "" && glyphArea.containsMouse
        ToolTip.text: tip
        ToolTip.delay: 500
    }

    component ColorMenu: ToolGlyph {
        id: menuButton
        property var choose
        onTapped: swatches.open()
        Popup {
            id: swatches
            y: menuButton.height
            padding: 6
            background: Rectangle { color: "#EE303030"; radius: 6 }
            contentItem: Grid {
                columns: 6
                spacing: 6
                Repeater {
                    model: controller.colorOptions
                    Rectangle {
                        objectName: menuButton.objectName + "_" + index
                        width: 16; height: 16; radius: 3
                        color: modelData
                        border.color: "#80FFFFFF"
                        MouseArea {
                            anchors.fill: parent
                            onClicked: { menuButton.choose(modelData); swatches.close() }
                        }
                    }
                }
            }
        }
    }

    component TextArea: Flickable {
        id: area
        property alias text: label.text
        property alias textColor: label.color
        property real fontSize: 16
        contentWidth: width
        contentHeight: label.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The height of one line of the text (one font, so every line is as high).
        readonly property real lineHeight: label.lineCount > 0 ? label.contentHeight / label.lineCount : 0
        // The end shows the last lines that fit whole, so that no line is cut at the top: the area
        // is rarely a whole number of lines high.
        function endPosition() {
            if (lineHeight <= 0 || contentHeight <= height) return 0
            const whole = Math.max(1, Math.floor((height + 0.5) / lineHeight))
            return Math.max(0, contentHeight - whole * lineHeight)
        }
        function toEnd() {
            scroller.to = endPosition()
            scroller.restart()
        }
        NumberAnimation {
            id: scroller
            target: area; property: "contentY"
            duration: 300; easing.type: Easing.OutCubic
        }
        Text {
            id: label
            objectName: area.objectName + "Text"
            width: area.width
            wrapMode: Text.Wrap
            font.family: root.fontFamily
            font.pixelSize: area.fontSize
        }
    }

    Column {
        x: 12
        width: parent.width - 24
        height: parent.height

        Flickable {
            id: toolRow
            objectName: "subtitleToolRow"
            width: parent.width
            height: 40
            contentWidth: tools.width
            interactive: contentWidth > width
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // Dragging the row (outside its buttons) moves the window.
            MouseArea {
                width: Math.max(toolRow.width, tools.width)
                height: toolRow.height
                onPressed: root.Window.window.startSystemMove()
            }

            Row {
                id: tools
                height: toolRow.height
                spacing: 4
                Image {
                    objectName: "appIcon"
                    width: 18; height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    source: "icon.png"
                    sourceSize: Qt.size(36, 36)
                    smooth: true
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Lingora"
                    color: "white"
                    font.family: root.fontFamily
                    font.pixelSize: 16
                    font.bold: true
                }
                ToolGlyph {
                    objectName: "increaseFont"; text: "A+"; tip: "增大字体"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: controller.increaseFontSize()
                }
                ToolGlyph {
                    objectName: "decreaseFont"; text: "A-"; tip: "减小字体"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: controller.decreaseFontSize()
                }
                ColorMenu {
                    objectName: "originalColorMenu"; text: "◐"; font.pixelSize: 18
                    anchors.verticalCenter: parent.verticalCenter
                    choose: function(c) { controller.setOriginalColor(c) }
                }
                ColorMenu {
                    objectName: "translateColorMenu"; text: "◑"; font.pixelSize: 18
                    color: controller.translateColor
                    anchors.verticalCenter: parent.verticalCenter
                    choose: function(c) { controller.setTranslateColor(c) }
                }
                Rectangle {
                    objectName: "showOriginalSwitch"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 30; height: 16; radius: 8
                    color: controller.showOriginal ? "#4CAF50" : "#66FFFFFF"
                    Rectangle {
                        width: 12; height: 12; radius: 6
                        y: 2
                        x: controller.showOriginal ? parent.width - width - 2 : 2
                        color: "white"
                        Behavior on x { NumberAnimation { duration: 120 } }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: controller.toggleShowOriginal(!controller.showOriginal)
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "原文"
                    color: "white"
                    font.family: root.fontFamily
                    font.pixelSize: 13
                }
                ToolGlyph {
                    objectName: "closeSubtitleWindow"; text: "✕"; tip: "关闭"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: controller.closeWindow()
                }
            }
        }

        Item { width: 1; height: 4 }

        Item {
            id: texts
            width: parent.width
            height: parent.height - 44
            readonly property real half: (height - 8) / 2

            TextArea {
                id: originalArea
                objectName: "originalArea"
                visible: controller.showOriginal
                width: parent.width
                height: visible ? texts.half : 0
                text: controller.originalText
                textColor: controller.originalColor
                fontSize: controller.fontSize
            }
            TextArea {
                id: translationArea
                objectName: "translationArea"
                y: controller.showOriginal ? texts.half + 8 : 0
                width: parent.width
                height: controller.showOriginal ? texts.half : texts.height
                text: controller.translateText
                textColor: controller.translateColor
                fontSize: controller.translateFontSize
            }
        }
    }

    // Thin edges to resize the frameless window.
    component Edge: MouseArea {
        property int edges
        onPressed: root.Window.window.startSystemResize(edges)
    }
    Edge { anchors { left: parent.left; top: parent.top; bottom: parent.bottom } width: 4; edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor }
    Edge { anchors { right: parent.right; top: parent.top; bottom: parent.bottom } width: 4; edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor }
    Edge { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 4; edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor }
    Edge {
        anchors { right: parent.right; bottom: parent.bottom }
        width: 10; height: 10; edges: Qt.RightEdge | Qt.BottomEdge; cursorShape: Qt.SizeFDiagCursor
    }
}
