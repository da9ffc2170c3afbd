import QtQuick
import Lingora.Ui
import Lingora.App
import Lingora.Notes

// The main route: home and me tabs above a white bottom bar; both pages stay alive.
Rectangle {
    id: shell
    property var params: ({})
    color: Theme.background

    ShellTabsController { id: tabs; objectName: "shellTabs" }

    Item {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: bar.top

        HomePage {
            objectName: "homePage"
            anchors.fill: parent
            visible: tabs.currentIndex === 0
        }
        // The me page lives in its own module; it is loaded by address so that this module does
        // not depend on it.
        Loader {
            objectName: "mePage"
            anchors.fill: parent
            visible: tabs.currentIndex === 1
            source: "qrc:/qt/qml/Lingora/Account/MePage.qml"
        }
    }

    Rectangle {
        id: bar
        objectName: "bottomBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Theme.s(80)
        color: "white"

        readonly property real itemWidth: width * 0.3
        readonly property real gap: (width - 2 * itemWidth) / 3

        BottomTab {
            objectName: "tabHome"
            x: bar.gap
            width: bar.itemWidth
            height: parent.height
            label: "首页"
            person: false
            selected: tabs.currentIndex === 0
            onTapped: tabs.select(0)
        }
        BottomTab {
            objectName: "tabMe"
            x: 2 * bar.gap + bar.itemWidth
            width: bar.itemWidth
            height: parent.height
            label: "我的"
            person: true
            selected: tabs.currentIndex === 1
            onTapped: tabs.select(1)
        }
    }
}
