import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Session
import Lingora.Network

// What the two screen-capture sessions show alike: the title bar (its middle given by the screen),
// the transcript or, while it is empty, how to start, an empty level-meter row and the controls.
Rectangle {
    id: page
    property var controller
    // The middle of the title bar.
    property Component titleContent
    // Shown instead of the list while no section has text.
    property Component emptyContent
    // The connection chip (only a session with a voice line has one).
    property bool showConnection: true
    readonly property alias titleBar: bar
    color: Theme.background

    Connections {
        target: page.controller
        // These sessions jump to the end: the text changes too often for an animation to settle.
        function onScrollToBottomRequested(force) { Qt.callLater(function() { list.positionViewAtEnd() }) }
    }

    Rectangle {
        id: bar
        z: 2
        width: parent.width
        height: Theme.s(52)
        color: "#E4EAF2"
        Text {
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            x: Theme.s(12)
            text: "‹"
            font.pixelSize: Theme.s(30)
            color: Theme.text
            MouseArea { anchors.fill: parent; anchors.margins: -10; onClicked: if (page.controller) page.controller.back() }
        }
        Loader {
            anchors.centerIn: parent
            width: parent.width - Theme.s(150)
            height: parent.height
            sourceComponent: page.titleContent
        }
        NetworkStatusIcon {
            objectName: "statusChip"
            visible: page.showConnection
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(10)
            anchors.verticalCenter: parent.verticalCenter
            latency: page.controller ? page.controller.latencyMs : -1
            connected: page.controller ? page.controller.connected : false
            onTapped: if (page.controller) Dialogs.show("liveNetworkStatus", { source: page.controller })
        }
    }

    Loader {
        objectName: "emptyState"
        anchors.top: bar.bottom
        anchors.bottom: panel.top
        width: parent.width
        active: !page.controller || page.controller.transcriptEmpty
        visible: active
        sourceComponent: page.emptyContent
    }

    ListView {
        id: list
        objectName: "transcriptList"
        anchors.top: bar.bottom
        anchors.bottom: panel.top
        width: parent.width
        visible: page.controller ? !page.controller.transcriptEmpty : false
        clip: true
        model: page.controller ? page.controller.sections : null
        spacing: Theme.s(10)
        topMargin: Theme.s(10)
        bottomMargin: Theme.s(10)
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        readonly property real maxExtent: Math.max(0, contentHeight - height + topMargin + bottomMargin)
        onContentYChanged: if (page.controller) page.controller.onScroll(contentY - originY + topMargin, maxExtent)
        onMovementStarted: if (page.controller) page.controller.setUserScrolling(true)
        onMovementEnded: if (page.controller) page.controller.setUserScrolling(false)
        onHeightChanged: if (page.controller) page.controller.scrollToBottom(false)

        delegate: Column {
            id: entry
            required property int index
            required property int duration
            required property string original
            required property string translation
            x: Theme.s(16)
            width: list.width - Theme.s(32)
            spacing: Theme.s(4)
            Text {
                height: Theme.s(22)
                verticalAlignment: Text.AlignVCenter
                text: "◷ " + (page.controller ? page.controller.formatDuration(entry.duration) : "00:00")
                font.pixelSize: Theme.sp(11); color: Theme.subtle
            }
            Text {
                objectName: "original"
                width: parent.width
                wrapMode: Text.Wrap
                text: entry.original
                visible: text.length > 0
                color: page.controller ? page.controller.textStyle.originalFontColor : Theme.text
                font.pixelSize: Theme.sp(page.controller ? page.controller.textStyle.originalFontSize : 16)
            }
            Text {
                objectName: "translation"
                width: parent.width
                wrapMode: Text.Wrap
                text: entry.translation
                visible: text.length > 0
                color: page.controller ? page.controller.textStyle.targetFontColor : Theme.accent
                font.pixelSize: Theme.sp(page.controller ? page.controller.textStyle.targetFontSize : 16)
            }
        }
    }

    Rectangle {
        objectName: "toBottomChip"
        visible: list.visible && page.controller ? page.controller.showToBottom : false
        anchors.right: parent.right
        anchors.bottom: panel.top
        anchors.margins: Theme.s(12)
        width: toBottomText.implicitWidth + Theme.s(20); height: Theme.s(28); radius: height / 2
        color: Theme.primary
        Text { id: toBottomText; anchors.centerIn: parent; text: "到底部 ↓"; color: "white"; font.pixelSize: Theme.sp(12) }
        MouseArea { anchors.fill: parent; onClicked: page.controller.scrollToBottom(true) }
    }

    Column {
        id: panel
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: Theme.s(8)
        bottomPadding: Theme.s(12)

        // The level meter's place: these sessions collect no levels.
        Item { objectName: "levelMeter"; width: parent.width * 0.8; height: Theme.s(30); anchors.horizontalCenter: parent.horizontalCenter }

        Rectangle {
            width: parent.width - Theme.s(24)
            height: Theme.s(72)
            anchors.horizontalCenter: parent.horizontalCenter
            radius: Theme.s(16)
            color: "white"
            Row {
                anchors.fill: parent
                ControlButton {
                    objectName: "floatingButton"; glyph: AppleTranslation.pip ? "▣" : "▭"; label: "悬浮字幕"
                    tint: AppleTranslation.pip ? Theme.accent : Theme.text
                    onTapped: page.controller.toggleFloating()
                }
                ControlButton {
                    objectName: "saveButton"; glyph: "■"; label: "保存"
                    onTapped: page.controller.saveFromButton()
                }
                ControlButton {
                    objectName: "micButton"
                    readonly property bool capturing: page.controller ? page.controller.capturing : false
                    glyph: capturing ? "❚❚" : "◉"
                    label: page.controller ? page.controller.recordDurationText : "00:00"
                    tint: capturing ? Theme.text : Theme.danger
                    onTapped: page.controller.onMicPressed()
                }
                ControlButton {
                    objectName: "settingsButton"; glyph: "文"; label: "同传设置"
                    tint: page.controller && page.controller.translateEnabled ? Theme.text : Theme.subtle
                    onTapped: page.controller.showTranscribePicker()
                }
                ControlButton {
                    objectName: "fontButton"; glyph: "Aa"; label: "字体"
                    onTapped: settingsSheet.openFontSettings()
                }
            }
        }
    }

    component ControlButton: Item {
        id: control
        property string glyph
        property string label
        property color tint: Theme.text
        signal tapped()
        width: (parent ? parent.width : 360) / 5
        height: parent ? parent.height : 72
        Column {
            anchors.centerIn: parent
            spacing: Theme.s(4)
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: control.glyph; font.pixelSize: Theme.sp(20); color: control.tint }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: control.label; font.pixelSize: Theme.sp(11); color: Theme.text }
        }
        MouseArea { anchors.fill: parent; onClicked: control.tapped() }
    }

    SessionSettingsSheet { id: settingsSheet; controller: page.controller }
}
