#include "grpc_async.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace lingora {

void postToLoop(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) return; // shutting down: nobody is waiting any more
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace lingora
