import QtQuick
import QtQuick.Controls
import Lingora.Ui

// The pop-up menu of every screen: a white rounded card in the product's font and sizes, kept
// inside the window however near an edge it opens. Its entries are AppMenuItems.
Menu {
    id: menu
    margins: Theme.s(8)
    topPadding: Theme.s(6)
    bottomPadding: Theme.s(6)
    leftPadding: Theme.s(6)
    rightPadding: Theme.s(6)
    background: Rectangle {
        implicitWidth: Theme.s(150)
        color: "white"
        radius: Theme.s(10)
        border.color: Theme.divider
        border.width: 1
    }
}
