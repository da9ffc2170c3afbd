import QtQuick
import Lingora.Shell

DialogBase {
}
