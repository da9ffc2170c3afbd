import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Session
import Lingora.Network

// The running session: title bar with the language pair and the connection, the transcript as it
// grows, the level meter and the controls. Everything it shows lives in its TranscribeController.
Rectangle {
    id: page
    objectName: "transcribePage"
    property var params: ({})
    readonly property var controller: session.controller
    color: Theme.background

    TranscribeSession {
        id: session
        noteId: page.params && page.params.id !== undefined ? String(page.params.id) : ""
    }
    Component.onCompleted: session.start()

    Connections {
        target: page.controller
        function onScrollToBottomRequested(force) { list.toBottom(force) }
    }

    // Title bar: back, the language pair (tap: picker), the connection chip.
    Rectangle {
        id: bar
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
        Item {
            objectName: "languagePair"
            anchors.centerIn: parent
            width: parent.width - Theme.s(190)
            height: parent.height
            Row {
                anchors.centerIn: parent
                spacing: Theme.s(6)
                scale: Math.min(1, parent.width / Math.max(1, implicitWidth))
                Text {
                    objectName: "spokenName"
                    text: page.controller ? page.controller.transcribeLangName : ""
                    font.pixelSize: Theme.sp(15); font.bold: true; color: Theme.text
                }
                Text { text: "→"; font.pixelSize: Theme.sp(15); color: Theme.subtle }
                Text {
                    objectName: "targetName"
                    text: !page.controller ? "" : page.controller.translateEnabled ? page.controller.translateLangName : "翻译已关闭"
                    font.pixelSize: Theme.sp(15)
                    font.bold: page.controller ? page.controller.translateEnabled : false
                    color: page.controller && page.controller.translateEnabled ? Theme.text : Theme.subtle
                }
            }
            MouseArea { anchors.fill: parent; onClicked: if (page.controller) page.controller.showTranscribePicker() }
        }
        NetworkStatusIcon {
            id: chip
            objectName: "statusChip"
            anchors.right: parent.right
            anchors.rightMargin: Theme.s(10)
            anchors.verticalCenter: parent.verticalCenter
            latency: page.controller ? page.controller.latencyMs : -1
            connected: page.controller ? page.controller.connected : false
            onTapped: if (page.controller) Dialogs.show("liveNetworkStatus", { source: page.controller })
        }
    }

    // The transcript: one delegate a section; only the changed section's text is redrawn.
    ListView {
        id: list
        objectName: "transcriptList"
        anchors.top: bar.bottom
        anchors.bottom: panel.top
        width: parent.width
        clip: true
        model: page.controller ? page.controller.sections : null
        spacing: Theme.s(10)
        topMargin: Theme.s(10)
        bottomMargin: Theme.s(10)
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        readonly property real maxExtent: Math.max(0, contentHeight - height + topMargin + bottomMargin)
        // Measured from the top of the content: originY moves as sections of estimated height are laid out.
        onContentYChanged: if (page.controller) page.controller.onScroll(contentY - originY + topMargin, maxExtent)
        onMovementStarted: if (page.controller) page.controller.setUserScrolling(true)
        onMovementEnded: if (page.controller) page.controller.setUserScrolling(false)
        // A resized window moves the list's end: while it follows the newest section, it stays there.
        onHeightChanged: if (page.controller) page.controller.scrollToBottom(false)
        onWidthChanged: if (page.controller) page.controller.scrollToBottom(false)
        NumberAnimation {
            id: scroller
            target: list; property: "contentY"; easing.type: Easing.OutCubic
            // The end was estimated from the sections laid out when the scroll began; the ones laid
            // out on the way (a resize rewraps them all) move it, so land on the real end.
            onFinished: {
                list.positionViewAtEnd()
                list.contentY = Math.max(-list.topMargin, list.originY + list.contentHeight - list.height + list.bottomMargin)
            }
        }
        function toBottom(force) {
            Qt.callLater(function() {
                scroller.stop()
                const end = list.originY + list.contentHeight - list.height + list.bottomMargin
                scroller.from = list.contentY
                scroller.to = Math.max(-list.topMargin, end)
                scroller.duration = force ? 300 : 200
                scroller.start()
            })
        }

        delegate: Column {
            id: entry
            required property int index
            required property int section
            required property int duration
            required property string original
            required property string translation
            required property bool open
            x: Theme.s(16)
            width: list.width - Theme.s(32)
            spacing: Theme.s(4)
            Row {
                spacing: Theme.s(6)
                height: Theme.s(22)
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "◷ " + (page.controller ? page.controller.formatDuration(entry.duration) : "00:00")
                    font.pixelSize: Theme.sp(11); color: Theme.subtle
                }
                Rectangle {
                    objectName: "repairButton"
                    visible: !entry.open && Dialogs.has("aiRepair")
                    anchors.verticalCenter: parent.verticalCenter
                    width: repairLabel.implicitWidth + Theme.s(12); height: Theme.s(18); radius: height / 2
                    color: "#E8EEFF"
                    Row {
                        id: repairLabel
                        anchors.centerIn: parent
                        spacing: Theme.s(2)
                        Text { objectName: "repairIcon"; text: "✦"; font.pixelSize: Theme.sp(10); color: Theme.accent }
                        Text { objectName: "repairText"; text: "精修"; font.pixelSize: Theme.sp(10); color: Theme.accent }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: Dialogs.show("aiRepair", { original: entry.original, translation: entry.translation },
                                                function(text) {
                                                    if (typeof text === "string" && text.length > 0 && page.controller)
                                                        page.controller.setSectionTranslation(entry.index, text)
                                                })
                    }
                }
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
        visible: page.controller ? page.controller.showToBottom : false
        anchors.right: parent.right
        anchors.bottom: panel.top
        anchors.margins: Theme.s(12)
        width: toBottomText.implicitWidth + Theme.s(20); height: Theme.s(28); radius: height / 2
        color: Theme.primary
        Text { id: toBottomText; anchors.centerIn: parent; text: "到底部 ↓"; color: "white"; font.pixelSize: Theme.sp(12) }
        MouseArea { anchors.fill: parent; onClicked: page.controller.scrollToBottom(true) }
    }

    // Level meter and controls.
    Column {
        id: panel
        anchors.bottom: parent.bottom
        width: parent.width
        spacing: Theme.s(8)
        bottomPadding: Theme.s(12)

        Item {
            id: levelMeter
            objectName: "levelMeter"
            width: parent.width * 0.8
            height: Theme.s(30)
            anchors.horizontalCenter: parent.horizontalCenter
            readonly property bool paused: page.controller ? page.controller.paused : false
            readonly property bool stopped: page.controller ? page.controller.stopped : false
            // Recomputed with every level: the binding reads the controller's waveform property.
            readonly property var bars: page.controller
                ? page.controller.waveformHeights(page.controller.waveform, width, Theme.s(3), Theme.s(2), Theme.s(30))
                : []
            Rectangle {
                anchors.fill: parent
                visible: parent.paused || parent.stopped
                radius: Theme.s(6)
                color: "#99000000"
                Text { objectName: "pausedLabel"; visible: !levelMeter.stopped; anchors.centerIn: parent; text: "已暂停"; color: "white"; font.pixelSize: Theme.sp(13) }
                Text { objectName: "stoppedLabel"; visible: levelMeter.stopped; anchors.centerIn: parent; text: "录音已停止"; color: "white"; font.pixelSize: Theme.sp(13) }
            }
            Row {
                objectName: "waveform"
                visible: !parent.paused && !parent.stopped
                anchors.centerIn: parent
                height: parent.height
                clip: true
                Repeater {
                    objectName: "levelBars"
                    model: levelMeter.bars.length
                    Item {
                        required property int index
                        width: Theme.s(3) + 2; height: Theme.s(30)
                        Rectangle {
                            objectName: "levelBar"
                            x: 1; width: Theme.s(3); height: levelMeter.bars[parent.index] || 0
                            anchors.verticalCenter: parent.verticalCenter
                            radius: width / 2; color: "#E53935"
                        }
                    }
                }
            }
        }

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
                    // Stopped (saved, failed or at the end of the input): nothing to pause or resume.
                    enabled: !levelMeter.stopped
                    glyph: levelMeter.stopped ? "○" : levelMeter.paused ? "❚❚" : "●"
                    label: page.controller ? page.controller.recordDurationText : "00:00"
                    tint: levelMeter.stopped || levelMeter.paused ? Theme.subtle : Theme.danger
                    onTapped: page.controller.toggleMic()
                }
                ControlButton {
                    objectName: "settingsButton"; glyph: "⚙"; label: "同传设置"
                    onTapped: settingsSheet.open()
                }
                ControlButton {
                    objectName: "summaryButton"; glyph: "✦"; label: "AI总结"
                    enabled: Dialogs.has("aiSummary")
                    onTapped: Dialogs.show("aiSummary", { liveSections: page.controller.sections })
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
        opacity: enabled ? 1 : 0.35
        Column {
            anchors.centerIn: parent
            spacing: Theme.s(4)
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: control.glyph; font.pixelSize: Theme.sp(20); color: control.tint }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: control.label; font.pixelSize: Theme.sp(11); color: Theme.text }
        }
        MouseArea { anchors.fill: parent; enabled: control.enabled; onClicked: control.tapped() }
    }

    SessionSettingsSheet { id: settingsSheet; controller: page.controller }
}
