import QtQuick
import QtQuick.Controls
import Lingora.Ui

// A compact drop-down: shows the current value as a bare number; each choice is [label, value].
Item {
    id: menuButton
    property var value
    property var choices: []
    signal chosen(string valueText)
    implicitWidth: label.implicitWidth + Theme.s(20)
    implicitHeight: Theme.s(28)

    Text {
        id: label
        objectName: "valueText"
        anchors.verticalCenter: parent.verticalCenter
        text: String(menuButton.value) + " ▾"
        color: Theme.primary
        font.pixelSize: Theme.sp(14)
    }
    MouseArea { anchors.fill: parent; onClicked: menu.popup() }
    AppMenu {
        id: menu
        objectName: "choices"
        Repeater {
            model: menuButton.choices
            AppMenuItem {
                objectName: "choice_" + modelData[1]
                text: modelData[0]
                onTriggered: menuButton.chosen(modelData[1])
            }
        }
    }
}
