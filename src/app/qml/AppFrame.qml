import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.App

// The application's content: the route stack, the dialog host and the notices (drawn on the
// window's overlay layer, above every dialog and sheet).
Item {
    id: frame
    // The first screen; the route table's initial route unless a test or preview names another.
    property url initialScreen: Router.screenFor(Router.initialRoute)
    property var initialParams: ({})
    property alias stack: stack

    onHeightChanged: if (height > 0) Theme.heightFactor = height / 690
    Component.onCompleted: Theme.column = column

    // On a wide window the screens keep a readable width: a centred column, lists use the height.
    Item {
        id: column
        objectName: "contentColumn"
        width: Math.min(frame.width, frame.height * Theme.widestColumnPerHeight)
        height: frame.height
        anchors.horizontalCenter: frame.horizontalCenter
        onWidthChanged: if (width > 0) Theme.widthFactor = width / 360
    }

    StackView {
        id: stack
        parent: column
        anchors.fill: parent
        Component.onCompleted: stack.push(frame.initialScreen, { params: frame.initialParams })
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 } }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 200 } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 1; to: 1; duration: 150 } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }
    }

    Connections {
        target: Router
        function onPushed(route, component, params, fade) { stack.push(component, { params: params }) }
        function onPopped() { if (stack.depth > 1) stack.pop() }
    }

    DialogHost { parent: column; anchors.fill: parent }
    NoticeOverlay {}
}
