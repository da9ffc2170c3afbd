// Named event channels between the application and its platform side: the platform sends a stream
// of values under a channel's name, and every listener of that name receives each value in order.
// Both sides live in this process (the platform side registers itself like a method channel's
// handler); sending and delivery happen on the event loop.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace lingora {

class EventChannel {
  public:
    explicit EventChannel(QString name) : name_(std::move(name)) {}

    // Calls onEvent with every value sent on the channel until context is destroyed or the
    // returned connection is disconnected.
    QMetaObject::Connection listen(QObject* context, std::function<void(const QVariant&)> onEvent) const;

    // The platform side: delivers the value to the channel's current listeners, at once.
    static void send(const QString& channel, const QVariant& event);
    // How many listeners the channel has (the platform side may skip work nobody receives).
    static int listeners(const QString& channel);

    const QString& name() const { return name_; }

  private:
    QString name_;
};

// The hub behind one channel name; public for its signal only.
class EventChannelHub : public QObject {
    Q_OBJECT

  signals:
    void delivered(const QVariant& value);

  public:
    int listenerCount() const { return QObject::receivers(SIGNAL(delivered(QVariant))); }
};

} // namespace lingora
