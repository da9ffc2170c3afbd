// A screen-capture session screen's hold on its controller: made when the screen is created
// (variant "record": system audio; "image": screen text), started once the screen is shown, and
// closed (asynchronously, on the event loop) when the screen goes.
#pragma once

#include "screen_session_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class ScreenTranscribeSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString variant READ variant WRITE setVariant NOTIFY variantChanged)
    Q_PROPERTY(lingora::ScreenSessionController* controller READ controller NOTIFY controllerChanged)

  public:
    explicit ScreenTranscribeSession(QObject* parent = nullptr);
    ~ScreenTranscribeSession() override;

    QString variant() const { return variant_; }
    void setVariant(const QString& v);
    ScreenSessionController* controller() const { return controller_.get(); }

    Q_INVOKABLE void start();

  signals:
    void variantChanged();
    void controllerChanged();

  private:
    QString variant_ = QStringLiteral("record");
    std::unique_ptr<ScreenSessionController> controller_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
