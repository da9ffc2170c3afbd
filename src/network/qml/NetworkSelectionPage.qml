import QtQuick
import Lingora.Ui
import Lingora.Network

// Route /networkSelectionPage: the line selection as a full page; choosing a line keeps it open.
LineSelectionView {
    property var params: ({})
    inDialog: false
    onLeave: Router.pop()
}
