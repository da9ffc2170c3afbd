import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.App

ApplicationWindow {
    id: window
    width: 600
    height: 800
    // Shown by the application once it is ready (above other windows, after its first frame).
    visible: false
    title: "Lingora"
    color: Theme.background
    font.family: Theme.fontFamily
    // Switches, sliders and input borders take the primary colour.
    palette.dark: Theme.primary
    palette.highlight: Theme.primary

    RootController { id: root; objectName: "rootController" }
    onWidthChanged: root.windowResized(width, height)
    onHeightChanged: root.windowResized(width, height)
    Component.onCompleted: {
        root.windowResized(width, height)
        root.start()
    }

    AppFrame { anchors.fill: parent }
}
