// The root component's state: orientation watch, network watch and the first connection.
#pragma once

#include "root_state.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lingora {

class RootController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)

  public:
    explicit RootController(QObject* parent = nullptr);
    ~RootController() override;

    // Starts monitorNetwork (once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void windowResized(int width, int height);
    bool online() const { return online_; }

    // Tests replace the first-connection lookups before start().
    void setStartupNetwork(std::shared_ptr<StartupNetwork> network);

  signals:
    void onlineChanged();

  private:
    void monitorNetwork();

    std::unique_ptr<RootState> state_;
    bool started_ = false;
    bool online_ = false;
};

} // namespace lingora
