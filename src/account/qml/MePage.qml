import QtQuick
import Lingora.Shell

Rectangle {
    property var params: ({})
    color: Theme.background
}
