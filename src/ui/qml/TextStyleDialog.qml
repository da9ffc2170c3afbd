import QtQuick
import Lingora.Ui

// The colour and size dialog over a screen's TextStyle, for its originals or its translations:
// changes apply at once, "记住设置" stores them.
ToolMenuDialog {
    id: dialog
    property var textStyle: null
    property bool original: true

    // The dialog assigns its current values as the user picks, which would break bindings here:
    // they are taken from the chosen kind of text each time it opens instead.
    function openFor(forOriginal) {
        original = forOriginal
        if (textStyle) {
            currentColor = forOriginal ? textStyle.originalFontColor : textStyle.targetFontColor
            currentFontSize = forOriginal ? textStyle.originalFontSize : textStyle.targetFontSize
        }
        open()
    }
    onColorPicked: (c) => {
        if (!textStyle) return
        if (original) textStyle.originalFontColor = c; else textStyle.targetFontColor = c
    }
    onSizePicked: (size) => {
        if (!textStyle) return
        if (original) textStyle.originalFontSize = size; else textStyle.targetFontSize = size
    }
    onSaveRequested: if (textStyle) textStyle.save(original)
}
