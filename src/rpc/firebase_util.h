// Usage analytics: one fire-and-forget POST per event to the collection endpoint.
#pragma once

#include "services.h"

#include <QByteArray>

namespace lingora {

class FirebaseUtil final : public Analytics {
  public:
    QCoro::Task<void> initialize() override { co_return; }
    // Starts logEvent without waiting; never fails towards the caller.
    void addEvent(const QString& name, const QVariantMap& params) override;
    QCoro::Task<void> logEvent(QString name, QVariantMap params);

    // The request body for an event, from the current global state.
    static QByteArray body(const QString& name, const QVariantMap& params);
};

} // namespace lingora
