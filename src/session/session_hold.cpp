/*
 * Asks the user in a confirm dialog whether to leave a running session and hands the answer back
 * as a bool.
 */
#include "session_hold.h"

#include "dialogs.h"

namespace lingora::session_hold {

QCoro::Task<bool> confirmLeave() {
    auto ask = Dialogs::instance().open(
        QStringLiteral("confirm"),
        {{QStringLiteral("title"), QStringLiteral("确认退出")},
         {QStringLiteral("content"), QStringLiteral("正在录音，确认退出吗？退出后当前录音将会丢失。")},
         {QStringLiteral("confirmLabel"), QStringLiteral("确定退出")},
         {QStringLiteral("cancelLabel"), QStringLiteral("继续同传")},
         {QStringLiteral("dismissible"), true}});
    const QVariant answer = co_await ask;
    // A QVariant without a value converts to false, so only an explicit yes leaves.
    co_return answer.toBool();
}

} // namespace lingora::session_hold
