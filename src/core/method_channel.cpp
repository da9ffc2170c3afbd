#include "method_channel.h"

#include "service_slot.h"

#include <map>

namespace lingora {

namespace {

struct ChannelHandlers {
    std::map<QString, MethodChannel::Handler> table;
};

std::map<QString, MethodChannel::Handler>& handlers() {
    static ServiceSlot<ChannelHandlers> slot([] { return std::make_unique<ChannelHandlers>(); });
    return slot.get().table;
}

} // namespace

void MethodChannel::setHandler(const QString& channel, Handler handler) {
    if (handler)
        handlers()[channel] = std::move(handler);
    else
        handlers().erase(channel);
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
    const auto it = handlers().find(name_);
    if (it == handlers().end())
        throw PlatformException(
            QStringLiteral("channel-error"),
            QStringLiteral("No implementation found for method %1 on channel %2").arg(method, name_));
    auto handler = it->second; // a handler may replace itself while the call runs
    auto call = handler(method, arguments);
    co_return co_await call;
}

} // namespace lingora
