import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import Lingora.Ui
import Lingora.Vision

// Route /vision ("智能识别"): a picture with its text lines overlaid in place, translated.
Rectangle {
    id: page
    property var params: ({})
    color: Theme.background

    VisionController { id: vision; objectName: "visionController" }

    TitleBar { id: bar; title: "智能识别" }
    Text {
        objectName: "toggleTranslation"
        visible: vision.boxes.length > 0
        anchors.right: bar.right
        anchors.rightMargin: Theme.s(14)
        anchors.verticalCenter: bar.verticalCenter
        text: vision.showTranslation ? "看原文" : "看译文"
        color: Theme.accent
        font.family: Theme.fontFamily
        font.pixelSize: Theme.sp(14)
        MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: vision.toggleTranslation() }
    }

    Item {
        id: work
        objectName: "workArea"
        anchors.top: bar.bottom
        anchors.bottom: panel.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.s(12)
        clip: true

        Column {
            objectName: "emptyHint"
            visible: !vision.hasImage
            anchors.centerIn: parent
            spacing: Theme.s(10)
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "＋"
                color: Theme.subtle
                font.pixelSize: Theme.s(48)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "请拍摄或选择图片"
                color: Theme.subtle
                font.family: Theme.fontFamily
                font.pixelSize: Theme.sp(15)
            }
        }

        Image {
            id: picture
            objectName: "picture"
            visible: vision.hasImage
            anchors.fill: parent
            source: vision.imageSource
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
            // The painted picture's place in the element, and its pixels' scale on screen.
            readonly property real pixelScale: vision.imageWidth > 0 ? paintedWidth / vision.imageWidth : 0
            readonly property real offsetX: (width - paintedWidth) / 2
            readonly property real offsetY: (height - paintedHeight) / 2

            Repeater {
                model: vision.boxes
                delegate: Rectangle {
                    objectName: "lineBox" + index
                    required property var modelData
                    required property int index
                    x: picture.offsetX + modelData.x * picture.pixelScale
                    y: picture.offsetY + modelData.y * picture.pixelScale
                    width: Math.max(1, modelData.width * picture.pixelScale)
                    height: Math.max(1, modelData.height * picture.pixelScale)
                    color: Qt.rgba(0, 0, 0, 0.7)
                    Text {
                        objectName: "lineText" + index
                        anchors.fill: parent
                        anchors.margins: 1
                        text: modelData.text
                        color: "white"
                        font.family: Theme.fontFamily
                        font.weight: Font.DemiBold
                        font.pixelSize: Math.max(4, parent.height * 0.75)
                        fontSizeMode: Text.Fit
                        minimumPixelSize: 4
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Rectangle {
            objectName: "busyLayer"
            visible: vision.busy && vision.hasImage
            x: picture.offsetX
            y: picture.offsetY
            width: picture.paintedWidth
            height: picture.paintedHeight
            color: Qt.rgba(0, 0, 0, 0.4)
            BusyIndicator {
                anchors.centerIn: parent
                width: Theme.s(40)
                height: width
                running: parent.visible
            }
        }
    }

    Column {
        id: panel
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.s(12)
        spacing: Theme.s(6)

        Row {
            id: buttons
            width: parent.width
            spacing: Theme.s(10)
            readonly property real buttonWidth: (width - 2 * spacing) / 3

            component PanelButton: Rectangle {
                id: button
                property string label
                property bool primary: false
                property bool active: true
                signal clicked()
                width: buttons.buttonWidth
                height: Theme.s(42)
                radius: Theme.s(8)
                color: !active ? Theme.divider : primary ? Theme.accent : Theme.card
                border.color: primary ? "transparent" : Theme.divider
                Text {
                    anchors.centerIn: parent
                    text: button.label
                    color: !button.active ? Theme.subtle : button.primary ? "white" : Theme.text
                    font.family: Theme.fontFamily
                    font.bold: button.primary
                    font.pixelSize: Theme.sp(15)
                }
                MouseArea { anchors.fill: parent; onClicked: if (button.active) button.clicked() }
            }

            PanelButton {
                objectName: "albumButton"
                label: "相册"
                onClicked: imageDialog.open()
            }
            PanelButton {
                objectName: "cameraButton"
                label: "拍照"
                primary: true
                active: vision.cameraAvailable
                onClicked: vision.takePhoto()
            }
            PanelButton {
                objectName: "clearButton"
                label: "清空"
                onClicked: vision.clear()
            }
        }
        Text {
            objectName: "cameraReason"
            visible: !vision.cameraAvailable
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: vision.cameraReason
            color: Theme.subtle
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.sp(11)
        }
    }

    FileDialog {
        id: imageDialog
        objectName: "imageDialog"
        title: "选择图片"
        nameFilters: ["图片 (*.jpg *.jpeg *.png *.bmp *.webp *.tif *.tiff)", "所有文件 (*)"]
        onAccepted: vision.openFile(selectedFile)
    }
}
