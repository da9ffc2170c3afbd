import QtQuick
import QtQuick.Controls
import Lingora.Ui

// Colour and size of one kind of text: changes apply at once, "记住设置" also stores them.
DialogBase {
    id: dialog
    objectName: "toolMenuDialog"
    dismissible: true
    property color currentColor: "black"
    property real currentFontSize: 16
    signal colorPicked(color c)
    signal sizePicked(real size)
    signal saveRequested()
    readonly property var swatches: ["#F44336", "#448AFF", "#4CAF50", "#9C27B0", "#FF9800", "#DD000000",
                                     "#795548", "#00BCD4", "#009688", "#E91E63"]

    width: Math.max(Theme.s(240), (parent ? parent.width : 360) * 0.4)
    background: Rectangle { radius: Theme.s(12); color: "#E6FFFFFF" }

    contentItem: Column {
        padding: Theme.s(14)
        spacing: Theme.s(10)
        width: dialog.width
        Text { text: "选择颜色"; font.pixelSize: Theme.sp(14); font.bold: true; color: Theme.text }
        Grid {
            columns: 5
            spacing: Theme.s(8)
            Repeater {
                model: dialog.swatches
                Rectangle {
                    objectName: "swatch" + index
                    width: Theme.s(28); height: width; radius: width / 2
                    color: modelData
                    border.width: Qt.colorEqual(dialog.currentColor, modelData) ? 2 : 0
                    border.color: "black"
                    MouseArea {
                        anchors.fill: parent
                        onClicked: { dialog.currentColor = modelData; dialog.colorPicked(modelData) }
                    }
                }
            }
        }
        Text { text: "选择字体大小"; font.pixelSize: Theme.sp(14); font.bold: true; color: Theme.text }
        Text {
            objectName: "sizeLabel"
            text: "字体大小: " + Math.round(dialog.currentFontSize)
            color: dialog.currentColor
            font.pixelSize: Theme.sp(dialog.currentFontSize)
        }
        Slider {
            objectName: "sizeSlider"
            width: dialog.width - Theme.s(28)
            from: 10; to: 30; stepSize: 1; snapMode: Slider.SnapAlways
            value: dialog.currentFontSize
            onMoved: { dialog.currentFontSize = value; dialog.sizePicked(value) }
        }
        CustomButton {
            objectName: "rememberButton"
            width: dialog.width - Theme.s(28)
            label: "记住设置"
            onClicked: { dialog.saveRequested(); dialog.finish(true) }
        }
    }
}
