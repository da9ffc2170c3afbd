import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.App

// "更多设置": the recorder switches, auto-save, the translation timings and the two documents.
Rectangle {
    id: page
    property var params: ({})
    color: Theme.background

    MoreController { id: controller; objectName: "moreController" }

    TitleBar { id: bar; title: "更多设置" }

    Flickable {
        objectName: "settingsList"
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: card.height + Theme.s(32)
        clip: true

        Rectangle {
            id: card
            x: Theme.s(16); y: Theme.s(8)
            width: page.width - Theme.s(32)
            height: rows.height
            radius: Theme.s(12)
            color: "white"

            Column {
                id: rows
                width: parent.width

                SettingsRow {
                    objectName: "autoSaveRow"; glyph: "▤"; title: "自动保存"; subtitle: "每5分钟自动保存，防止数据丢失"
                    Switch { objectName: "autoSaveSwitch"; checked: controller.autoSave; onToggled: controller.toggle("autoSave") }
                }
                SettingsRow {
                    objectName: "autoGainRow"; glyph: "⁘"; title: "自动增益"; subtitle: "如果录音效果不好,可关闭尝试。"
                    Switch { objectName: "autoGainSwitch"; checked: controller.autoGain; onToggled: controller.toggle("autoGain") }
                }
                SettingsRow {
                    objectName: "echoCancelRow"; glyph: "≋"; title: "消除回声"; subtitle: "如果录音效果不好,可关闭尝试。"
                    Switch { objectName: "echoCancelSwitch"; checked: controller.echoCancel; onToggled: controller.toggle("echoCancel") }
                }
                SettingsRow {
                    objectName: "spokenAudioRow"; glyph: "◎"; title: "口语模式"; subtitle: "(测试功能)非必要,不建议开启。"
                    Switch { objectName: "spokenAudioSwitch"; checked: controller.spokenAudio; onToggled: controller.toggle("spokenAudio") }
                }
                SettingsRow {
                    objectName: "intervalRow"; glyph: "文"; title: "翻译间隔"; subtitle: controller.intervalSubtitle
                    ValueMenu {
                        objectName: "intervalMenu"
                        value: controller.maxBufferSeconds
                        choices: [["10秒", "10"], ["5秒", "5"], ["3秒", "3"], ["2秒", "2"]]
                        onChosen: (text) => controller.choose("maxBufferSeconds", text)
                    }
                }
                SettingsRow {
                    objectName: "pauseRow"; glyph: "文"; title: "翻译停顿时间"; subtitle: "同传短暂停顿后立即翻译"
                    ValueMenu {
                        objectName: "pauseMenu"
                        value: controller.pauseThresholdMs
                        choices: [["1500毫秒", "1500"], ["900毫秒", "900"], ["700毫秒", "700"], ["600毫秒", "600"], ["500毫秒", "500"]]
                        onChosen: (text) => controller.choose("pauseThresholdMs", text)
                    }
                }
                SettingsRow {
                    objectName: "termsRow"; glyph: "⚖"; title: "用户使用条款"; chevron: true
                    onTapped: controller.openDocument("terms")
                }
                SettingsRow {
                    objectName: "privacyRow"; glyph: "⚑"; title: "隐私政策"; chevron: true; last: true
                    onTapped: controller.openDocument("privacy")
                }
            }
        }
    }
}
