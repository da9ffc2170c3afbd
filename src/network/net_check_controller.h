// The network check page ("系统自检"): device identity, versions, public IP, interface type,
// reachability and country, and the three server paths with their timings. Every check starts
// when the page opens and shows its result about a second after it stored it.
#pragma once

#include "clock.h"
#include "net_check.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <list>

namespace lingora {

class NetCheckController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Each text is empty while its check runs (the page shows a progress ring).
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)
    Q_PROPERTY(QString deviceModel READ deviceModel CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString systemVersion READ systemVersion CONSTANT)
    Q_PROPERTY(QString clientIp READ clientIp NOTIFY changed)
    Q_PROPERTY(QString networkType READ networkType NOTIFY changed)
    Q_PROPERTY(QString condition READ condition NOTIFY changed)
    Q_PROPERTY(QString country READ country NOTIFY changed)
    Q_PROPERTY(QString configSubtitle READ configSubtitle NOTIFY changed)
    Q_PROPERTY(QString configTime READ configTime NOTIFY changed)
    Q_PROPERTY(QString lineListSubtitle READ lineListSubtitle NOTIFY changed)
    Q_PROPERTY(QString lineListTime READ lineListTime NOTIFY changed)
    Q_PROPERTY(QString bestLineSubtitle READ bestLineSubtitle NOTIFY changed)
    Q_PROPERTY(QString bestLatency READ bestLatency NOTIFY changed)
    Q_PROPERTY(QString supportText READ supportText CONSTANT)

  public:
    static constexpr qint64 redrawDelayMs = 1000;
    static constexpr qint64 reachTimeoutMs = 8000;
    static constexpr qint64 geoTimeoutMs = 8000;
    static inline const QByteArray userAgent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/16.6 Mobile/15E148 Safari/604.1";

    // What the page shows (and what the checks store before it is shown).
    struct State {
        QString clientIp, networkType, condition, country;
        QStringList rpcEndpoints;
        QString configTime;
        QStringList lines;
        QString lineListTime, rpcHost;
        QString bestLine, bestLatency;
    };

    explicit NetCheckController(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Starts every check without waiting for any.
    void start();

    // How lines are measured ("线路3检测"); tests replace it.
    NetCheck::Measure measure = [](QString endpoint) { return NetCheck::measureTcpLatency(endpoint); };

    QString deviceId() const;
    QString deviceModel() const;
    QString appVersion() const;
    QString systemVersion() const;
    QString clientIp() const { return shown_.clientIp; }
    QString networkType() const { return shown_.networkType; }
    QString condition() const { return shown_.condition; }
    QString country() const { return shown_.country; }
    QString configSubtitle() const { return QString::number(shown_.rpcEndpoints.size()); }
    QString configTime() const { return shown_.rpcEndpoints.isEmpty() ? QString() : shown_.configTime; }
    QString lineListSubtitle() const;
    QString lineListTime() const { return shown_.lineListTime; }
    QString bestLineSubtitle() const;
    QString bestLatency() const { return shown_.bestLatency; }
    QString supportText() const;
    const State& stored() const { return stored_; }

  signals:
    void changed();

  private:
    QCoro::Task<void> loadIp();
    QCoro::Task<void> checkNetworkStatus();
    QCoro::Task<void> checkGeoIp();
    QCoro::Task<void> measureLatency(QString url);
    QCoro::Task<void> getConfig();
    QCoro::Task<void> getConfig2();
    QCoro::Task<void> checkBestLine(QStringList lines);
    // Shows what the checks stored, now or after ms.
    void redraw(qint64 ms = 0);

    State stored_;
    State shown_;
    std::list<Timer> redraws_;
};

} // namespace lingora
