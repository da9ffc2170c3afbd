// How a screen holds its session controller: started once the screen is shown, closed and dropped
// on the event loop when the screen goes. Shared by every session screen.
#pragma once

#include "async.h"
#include "logging.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace lingora::session_hold {

// Runs the controller's start-up, then marks it ready, unless the screen went in between.
template <typename Controller> QCoro::Task<void> startUp(Controller* c, std::weak_ptr<bool> alive) {
    auto init = settle(c->onInit());
    const auto out = co_await init;
    if (alive.expired()) co_return;
    if (out.error) {
        qCWarning(lcSession).noquote() << "Session start-up failed:" << out.errorText();
        co_return;
    }
    c->onReady();
}

// Closes the controller and drops it afterwards, on the event loop.
template <typename Controller> QCoro::Task<void> closeAndDrop(std::unique_ptr<Controller> c) {
    auto close = settle(c->onClose());
    co_await close;
    c.release()->deleteLater();
}

// Asks the user whether to leave a running session, whose recording is then lost: true to leave.
QCoro::Task<bool> confirmLeave();

} // namespace lingora::session_hold
