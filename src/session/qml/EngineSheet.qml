import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Session

// The engines with their test: a spinner while a row is tested, a check mark on the current one.
BottomSheet {
    id: sheet
    objectName: "engineSheet"
    property var engines: []
    property string currentName
    height: Math.min(Theme.s(480), (parent ? parent.height : 690) * 0.7)

    EngineSheetController {
        id: controller
        objectName: "engineSheetController"
        engines: sheet.engines
        currentName: sheet.currentName
        onAccepted: (engine) => sheet.finish(engine)
    }

    ListView {
        objectName: "engineList"
        width: sheet.width
        height: sheet.height - 20
        clip: true
        model: controller.rows
        delegate: Item {
            objectName: "engine_" + index
            width: ListView.view.width
            height: Theme.s(60)
            Text { x: Theme.s(18); anchors.verticalCenter: parent.verticalCenter; text: "文"; color: Theme.primary; font.pixelSize: Theme.s(18) }
            Column {
                x: Theme.s(50)
                width: parent.width - Theme.s(110)
                anchors.verticalCenter: parent.verticalCenter
                Text { width: parent.width; text: modelData.name; font.pixelSize: Theme.sp(15); color: Theme.text; elide: Text.ElideRight }
                Text { width: parent.width; text: modelData.desc; font.pixelSize: Theme.sp(12); color: Theme.subtle; elide: Text.ElideRight }
            }
            Item {
                anchors.right: parent.right
                anchors.rightMargin: Theme.s(20)
                anchors.verticalCenter: parent.verticalCenter
                width: Theme.s(22); height: width
                BusyIndicator { objectName: "engineTesting_" + index; anchors.fill: parent; visible: modelData.testing; running: visible }
                Text {
                    objectName: "engineMark_" + index
                    anchors.centerIn: parent
                    visible: !modelData.testing
                    text: modelData.current ? "✓" : "○"
                    color: modelData.current ? Theme.accent : Theme.subtle
                    font.pixelSize: Theme.s(18)
                }
            }
            MouseArea { anchors.fill: parent; onClicked: controller.tap(index) }
        }
    }
}
