import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Account

// The me tab: user card, settings, support and about groups.
Rectangle {
    id: page
    property var params: ({})
    color: Theme.background

    MeController { id: controller; objectName: "meController" }

    component Group: Rectangle {
        default property alias rows: groupRows.data
        width: parent.width
        height: groupRows.height
        radius: Theme.s(12)
        color: Theme.card
        Column { id: groupRows; width: parent.width }
    }

    Flickable {
        objectName: "meList"
        anchors.fill: parent
        contentHeight: content.height + Theme.s(32)
        clip: true

        Column {
            id: content
            width: Math.min(page.width - Theme.s(32), 1280)
            x: (page.width - width) / 2
            y: Theme.s(16)
            spacing: Theme.s(14)

            Rectangle {
                objectName: "userCard"
                width: parent.width
                height: Theme.s(76)
                radius: Theme.s(12)
                color: Theme.card

                Rectangle {
                    id: avatar
                    x: Theme.s(16)
                    anchors.verticalCenter: parent.verticalCenter
                    width: Theme.s(44); height: width; radius: width / 2
                    color: controller.signedIn ? Theme.success : "#DDE1E8"
                    Text {
                        anchors.centerIn: parent
                        text: controller.signedIn ? "✓" : "☺"
                        color: controller.signedIn ? "white" : Theme.subtle
                        font.pixelSize: Theme.s(22)
                    }
                }
                Text {
                    objectName: "userCardText"
                    anchors.left: avatar.right
                    anchors.leftMargin: Theme.s(14)
                    anchors.verticalCenter: parent.verticalCenter
                    text: controller.signedIn ? controller.uidText : "点击登录"
                    font.pixelSize: Theme.sp(17)
                    font.bold: true
                    color: Theme.text
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.s(16)
                    anchors.verticalCenter: parent.verticalCenter
                    text: "›"
                    color: Theme.subtle
                    font.pixelSize: Theme.s(24)
                }
                MouseArea { anchors.fill: parent; onClicked: controller.userCardTapped() }
            }

            Group {
                SettingsRow {
                    objectName: "interpretationRow"; glyph: "⇄"; title: "同传设置"
                    trailingText: controller.languagesText
                    trailingMaxWidth: page.width * 0.35
                    onTapped: controller.openInterpretationSettings()
                }
                SettingsRow {
                    objectName: "selfCheckRow"; glyph: "✓"; title: "系统自检"; chevron: true
                    onTapped: controller.openRoute("/net_check")
                }
                SettingsRow {
                    objectName: "networkRow"; glyph: "⚠"; title: "网络诊断"; chevron: true
                    onTapped: controller.openRoute("/networkSelectionPage")
                }
                SettingsRow {
                    objectName: "moreRow"; glyph: "⚙"; title: "更多设置"; chevron: true; last: true
                    onTapped: controller.openRoute("/more")
                }
            }

            Group {
                SettingsRow {
                    objectName: "rateRow"; glyph: "★"; title: "应用评价"; chevron: true
                    onTapped: controller.rateApp()
                }
                SettingsRow {
                    id: shareRow
                    objectName: "shareRow"; glyph: "↗"; title: "分享应用"; chevron: true
                    onTapped: {
                        const centre = shareRow.mapToItem(null, 0, shareRow.height / 2)
                        const windowWidth = page.Window.window ? page.Window.width : page.width
                        controller.shareApp(Qt.point(windowWidth / 2, centre.y))
                    }
                }
                SettingsRow {
                    objectName: "feedbackRow"; glyph: "✎"; title: "意见与需求"; subtitle: "有新需求也可以提～"; chevron: true
                    onTapped: controller.openFeedback()
                }
                SettingsRow {
                    objectName: "supportRow"; glyph: "☎"; title: "在线客服"; last: true
                    trailingText: controller.supportContact
                    onTapped: controller.copySupportContact()
                }
            }

            Group {
                SettingsRow {
                    objectName: "websiteRow"; glyph: "⌂"; title: "APP官网"; chevron: true
                    onTapped: controller.openWebsite()
                }
                SettingsRow {
                    objectName: "aboutRow"; glyph: "ⓘ"; title: "关于"; last: true
                    trailingText: controller.appVersion
                    onTapped: controller.showAbout()
                }
            }
        }
    }
}
