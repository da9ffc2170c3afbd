// The QR login picker inside the login sheet: requests a one-time QR payload, polls every 2 s until
// the mobile app has confirmed, completes the login once and tells the sheet to close.
#pragma once

#include "clock.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class LoginController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool qrShown READ qrShown NOTIFY changed)
    Q_PROPERTY(QString payload READ payload NOTIFY changed)
    Q_PROPERTY(bool hasPayload READ hasPayload NOTIFY changed)

  public:
    static constexpr qint64 pollIntervalMs = 2000;

    using QObject::QObject;
    ~LoginController() override;

    bool qrShown() const { return qrShown_; }
    QString payload() const { return payload_; }
    bool hasPayload() const { return !payload_.isEmpty(); }
    bool polling() const { return pollTimer_.isActive(); }

    Q_INVOKABLE void appleLogin();
    // Shows or hides the QR area; showing requests a fresh payload and (re)starts polling.
    Q_INVOKABLE void toggleQr();
    // Tapping the code: a new payload; polling goes on as it was.
    Q_INVOKABLE void refreshQr();
    // The sheet has closed: no poll and no completion from now on.
    Q_INVOKABLE void dispose();

  signals:
    void changed();
    // The login has completed (true: a device record was stored) and the sheet should close.
    void finished(bool signedIn);

  private:
    QCoro::Task<void> showQr();
    QCoro::Task<bool> requestPayload();
    QCoro::Task<void> poll();

    bool qrShown_ = false;
    QString payload_;
    int payloadRequest_ = 0; // only the newest request may store its payload
    bool pollInFlight_ = false;
    bool completing_ = false;
    bool disposed_ = false;
    Timer pollTimer_;
};

} // namespace lingora
