import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Session

// The language and engine dialog; closes itself with true after "记住设置".
DialogBase {
    id: dialog
    objectName: "picker"
    property bool showTranslateSwitch: false
    result: false
    // Leaving without "记住设置" stores nothing (the translation switch has acted already).
    dismissible: true
    width: (parent ? parent.width : 360) * 0.7
    height: Theme.s(showTranslateSwitch ? 540 : 460)

    TranslationPickerController {
        id: controller
        objectName: "pickerController"
        showTranslateSwitch: dialog.showTranslateSwitch
        onCloseRequested: dialog.finish(true)
        Component.onCompleted: load()
    }

    contentItem: Item {
    Column {
        id: column
        width: dialog.width
        spacing: 0
        Item { width: 1; height: Theme.s(20) }
        Text {
            objectName: "pickerHeadline"
            width: parent.width - Theme.s(32)
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            text: controller.headline
            font.pixelSize: Theme.sp(20)
            font.bold: true
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            color: Theme.text
        }
        Item { width: 1; height: Theme.s(16) }
        PickerRow {
            visible: controller.showTranslateSwitch
            objectName: "translateSwitchRow"
            title: "开启翻译"
            Switch {
                objectName: "translateSwitch"
                checked: controller.translateEnabled
                onToggled: controller.toggleTranslate()
            }
        }
        PickerRow {
            objectName: "engineRow"; title: "翻译引擎"; value: controller.engineName
            onTapped: controller.chooseEngine()
        }
        PickerRow {
            objectName: "spokenRow"; title: "声音来源"; value: controller.spokenName
            onTapped: controller.chooseSpoken()
        }
        PickerRow {
            objectName: "targetRow"; title: "目标语言"; value: controller.targetName
            onTapped: controller.chooseTarget()
        }
    }
        CustomButton {
            objectName: "saveButton"
            label: "记住设置"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.s(20)
            anchors.horizontalCenter: parent.horizontalCenter
            width: dialog.width * 0.8
            height: Theme.s(44)
            cornerRadius: Theme.s(22)
            onClicked: controller.save()
        }
    }
}
