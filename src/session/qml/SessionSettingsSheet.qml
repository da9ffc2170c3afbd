import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Session

// "同传设置": font settings (for the originals or the translations) and the AI interpretation
// settings (the language and engine picker).
BottomSheet {
    id: sheet
    objectName: "sessionSettingsSheet"
    property var controller
    height: implicitHeight

    // The font sheets on their own (the screen sessions' "字体" button).
    function openFontSettings() {
        sheet.controller.recordEvent("click_font_setting")
        fontTarget.open()
    }

    Column {
        width: parent ? parent.width : 360
        Repeater {
            model: [["fontSettingsRow", "字体设置"], ["aiSettingsRow", "Ai同传设置"], ["cancelRow", "取消"]]
            SheetRow {
                objectName: modelData[0]; label: modelData[1]
                onTapped: {
                    sheet.close()
                    if (index === 0) {
                        sheet.controller.recordEvent("click_font_setting")
                        fontTarget.open()
                    } else if (index === 1) {
                        sheet.controller.showTranscribePicker()
                    }
                }
            }
        }
        Item { width: 1; height: Theme.s(12) }
    }

    component SheetRow: Item {
        id: row
        property string label
        signal tapped()
        width: parent ? parent.width : 360
        height: Theme.s(52)
        Text { anchors.centerIn: parent; text: row.label; font.pixelSize: Theme.sp(15); color: Theme.text }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.divider }
        MouseArea { anchors.fill: parent; onClicked: row.tapped() }
    }

    BottomSheet {
        id: fontTarget
        objectName: "fontTargetSheet"
        height: implicitHeight
        Column {
            width: parent ? parent.width : 360
            Repeater {
                model: [["sourceTextRow", "声音来源文本"], ["translatedTextRow", "翻译后的文本"], ["cancelRow", "取消"]]
                SheetRow {
                    objectName: modelData[0]; label: modelData[1]
                    onTapped: {
                        fontTarget.close()
                        if (index < 2) styleDialog.openFor(index === 0)
                    }
                }
            }
            Item { width: 1; height: Theme.s(12) }
        }
    }

    TextStyleDialog {
        id: styleDialog
        textStyle: sheet.controller ? sheet.controller.textStyle : null
    }
}
