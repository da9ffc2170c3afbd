import QtQuick
import QtQuick.Controls
import Lingora.Ui
import Lingora.Account

// Deleting the account: a warning text, "确认" signs out for good, "取消" keeps everything.
CustomDialog {
    id: dialog
    objectName: "deregister"
    title: "您确定要注销吗？"
    content: "1. 注销后，该账号下的个人数据（登录设备、使用记录等）将被永久删除，无法找回。\n"
             + "2. 注销后 7 天内重新登录，可恢复账号及数据。\n"
             + "3. 超过 7 天未登录，所有数据将被彻底清除。"
    confirmLabel: "确认"
    cancelLabel: "取消"
    result: false

    DeregisterController {
        id: controller
        onFinished: (deregistered) => dialog.finish(deregistered)
    }
    onConfirmed: controller.confirm()
    onCancelled: controller.cancel()
}
