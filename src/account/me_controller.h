// The me page ("我的" tab): the user card, the settings, support and about entries, and the device
// record, which is registered again whenever the account may have changed.
#pragma once

#include "clock.h"
#include "event_bus.h"

#include "device.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lingora {

class MeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString uidText READ uidText NOTIFY changed)
    Q_PROPERTY(QString languagesText READ languagesText NOTIFY changed)
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY changed)
    Q_PROPERTY(QString supportContact READ supportContact NOTIFY changed)

  public:
    static constexpr qint64 deviceUpdateDelayMs = 200;
    static constexpr qint64 reconnectDelayMs = 10;

    explicit MeController(QObject* parent = nullptr);

    bool signedIn() const;
    QString uidText() const;
    QString languagesText() const { return languagesText_; }
    QString appVersion() const;
    QString supportContact() const;
    bool hasRecord() const { return record_.has_value(); }

    static QUrl storeUrl();
    static QString webAddress();
    static QString shareText();

    // Reloads the languages and registers the device again.
    QCoro::Task<void> getData();
    Q_INVOKABLE void reload();

    Q_INVOKABLE void userCardTapped();
    Q_INVOKABLE void openInterpretationSettings();
    Q_INVOKABLE void openRoute(const QString& route);
    Q_INVOKABLE void rateApp();
    // anchor: where the share sheet points, in window coordinates.
    Q_INVOKABLE void shareApp(QPointF anchor);
    Q_INVOKABLE void openFeedback();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void copySupportContact();
    Q_INVOKABLE void showAbout();

  signals:
    void changed();

  private:
    void loadLanguages();
    QCoro::Task<void> openAccountOrLogin();
    QCoro::Task<void> pickLanguages();

    std::optional<device::DeviceResponse> record_;
    QString languagesText_;
    Subscription deviceUpdates_;
    Subscription connectivity_;
    Timer deviceUpdateTimer_;
    Timer reconnectTimer_;
};

} // namespace lingora
