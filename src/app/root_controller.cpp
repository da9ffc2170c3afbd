/*
 * Connects the application root to RootState, which does the work behind each notification.
 * start() subscribes to the network checker once and hands its callbacks on, while windowResized()
 * feeds both the orientation watch and the font scale. The destructor stops listening only if
 * start() ran.
 */
#include "root_controller.h"

#include "async.h"
#include "network_checker.h"
#include "settings.h"
#include "startup_network.h"
#include "storage.h"

#include <QPointer>

namespace lingora {

RootController::RootController(QObject* parent)
    : QObject(parent), state_(std::make_unique<RootState>(std::make_shared<RpcStartupNetwork>())) {}

RootController::~RootController() {
    if (started_) NetworkChecker::instance().stopListening();
}

void RootController::setStartupNetwork(std::shared_ptr<StartupNetwork> network) {
    // The whole state is replaced, so a remembered orientation and a spent first-connection flag
    // are reset with it.
    state_ = std::make_unique<RootState>(std::move(network));
}

void RootController::start() {
    if (started_) return;
    started_ = true;
    monitorNetwork();
}

void RootController::monitorNetwork() {
    // The checker's callbacks can outlive this object; the QPointer then reads null and they do
    // nothing.
    QPointer<RootController> self(this);
    spawn(NetworkChecker::instance().startListening(
        [self] {
            if (self) self->state_->onNetworkUsable();
        },
        [self] {
            if (self) self->state_->onNetworkUnusable();
        },
        [self](bool connected) {
            if (!self) return;
            self->state_->onNetworkChanged(connected);
            self->online_ = connected;
            emit self->onlineChanged();
        }));
}

void RootController::windowResized(int width, int height) {
    state_->onWindowResized(width, height);
    // The default transcript font sizes follow the window's height against the 690-pixel design.
    if (height > 0) Settings::storage().setHeightScale([height] { return height / 690.0; });
}

} // namespace lingora
