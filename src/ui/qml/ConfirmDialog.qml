import QtQuick
import Lingora.Ui

// A confirmation whose result is true (confirm) or false (cancel or dismissed).
CustomDialog {
    objectName: "confirm"
    result: false
    onConfirmed: finish(true)
    onCancelled: finish(false)
}
