import QtQuick
import QtQuick.Controls
import Lingora.Ui

// Creates the dialogs and sheets that C++ opens through Dialogs, and reports their results.
Item {
    id: host
    property var open: ({})

    Connections {
        target: Dialogs
        function onOpenRequested(id, kind, component, properties) {
            const comp = Qt.createComponent(component)
            if (comp.status !== Component.Ready) {
                console.warn("dialog", kind, comp.errorString())
                Dialogs.finish(id, undefined)
                return
            }
            const dialog = comp.createObject(host, properties)
            if (!dialog) { Dialogs.finish(id, undefined); return }
            dialog.objectName = dialog.objectName || kind
            host.open[id] = dialog
            dialog.done.connect(function(result) {
                delete host.open[id]
                Dialogs.finish(id, result)
                dialog.destroy()
            })
            dialog.open()
        }
        function onCloseRequested(id) {
            const dialog = host.open[id]
            if (dialog) { delete host.open[id]; dialog.destroy() }
        }
    }
}
