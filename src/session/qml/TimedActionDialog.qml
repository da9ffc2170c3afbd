import QtQuick
import Lingora.Ui

// The two-button dialog of a TimedActionDialog: its right label counts down; the result is "left"
// or "right". It never closes on its own.
CustomDialog {
    objectName: "timedAction"
    property QtObject action
    title: action ? action.title : ""
    content: action ? action.message : ""
    cancelLabel: action ? action.leftLabel : ""
    confirmLabel: action ? action.rightLabel : ""
    onCancelled: finish("left")
    onConfirmed: finish("right")
}
