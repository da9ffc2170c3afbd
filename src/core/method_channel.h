// Named method channels between the application and its host: a call is a method name plus one
// argument value, answered with a value, a platform error, or "not implemented". Handlers are
// registered by whoever implements a channel in this process (the host bridge, tests).
#pragma once

#include "app_error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

namespace lingora {

// An error reported by the platform side of a channel, or the absence of any handler for it.
class PlatformException : public AppError {
  public:
    PlatformException(QString code, const QString& message)
        : AppError(QStringLiteral("PlatformException(%1, %2)").arg(code, message)), code_(std::move(code)) {}
    const QString& code() const { return code_; }

  private:
    QString code_;
};

class MethodChannel {
  public:
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;

    explicit MethodChannel(QString name) : name_(std::move(name)) {}

    // Throws PlatformException when the handler reports one or when nothing handles the channel.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // Installs (or, with an empty handler, removes) the implementation of a channel.
    static void setHandler(const QString& channel, Handler handler);

    const QString& name() const { return name_; }

  private:
    QString name_;
};

} // namespace lingora
