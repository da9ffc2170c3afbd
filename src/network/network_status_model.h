// The status chip of the transcription screens' title bar: the server latency the session measures,
// or a warning when the link is poor. A short HTTP probe of its own tells a slow local network from
// a slow server; warnings are shown only after a delay, so that a passing dip does not flash one.
#pragma once

#include "clock.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lingora {

class NetworkStatusModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Inputs: the session's last server latency in ms (-1 not measured yet, 9999 network bad) and
    // whether its stream works.
    Q_PROPERTY(int latency READ latency WRITE setLatency NOTIFY latencyChanged)
    Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
    // What the chip shows.
    Q_PROPERTY(QString text READ text NOTIFY displayChanged)
    Q_PROPERTY(QString iconName READ iconName NOTIFY displayChanged)
    Q_PROPERTY(QColor color READ color NOTIFY displayChanged)
    Q_PROPERTY(bool warning READ warning NOTIFY displayChanged)
    Q_PROPERTY(bool pulsing READ pulsing NOTIFY displayChanged)
    Q_PROPERTY(bool showsRing READ showsRing NOTIFY ringChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY ringChanged)

  public:
    enum class Status { normal, checkNetwork };
    struct Display {
        Status status = Status::normal;
        QString text;
        QString icon; // wifi4, wifi3, wifi2, wifiOff, tetheringError, hourglass
        QColor color;
        bool operator==(const Display&) const = default;
    };

    static constexpr qint64 warmUpMs = 2000;
    static constexpr qint64 warningDelayMs = 1500;    // a warning replacing a normal status
    static constexpr qint64 nextWarningDelayMs = 500; // a warning replacing another warning
    static constexpr qint64 probeTimeoutMs = 3000;
    static constexpr qint64 probeIntervalMs = 5000; // a new probe only this long after the last
    static inline const QString connecting = QStringLiteral("连接中");

    explicit NetworkStatusModel(QObject* parent = nullptr);
    ~NetworkStatusModel() override;

    // Computes the first status and starts the 2 s warm-up; QML calls it once the inputs are set.
    void start();
    void classBegin() override {}
    void componentComplete() override { start(); }

    int latency() const { return latency_; }
    bool connected() const { return connected_; }
    // Every assignment counts as a new input, also with an unchanged value: the screen reassigns
    // its values as it repaints, and each repaint may start a probe (at most one per 5 s).
    void setLatency(int latency);
    void setConnected(bool connected);

    QString text() const { return shown_.text; }
    QString iconName() const { return shown_.icon; }
    QColor color() const { return shown_.color; }
    bool warning() const { return shown_.status != Status::normal; }
    // The red glow pulses for a warning; "连接中" never counts as one.
    bool pulsing() const { return warning() && shown_.text != connecting; }
    // A progress ring instead of the icon: while connecting, and while a probe runs during a warning.
    bool showsRing() const { return shown_.text == connecting || (warning() && checking_); }
    bool checking() const { return checking_; }
    bool warmingUp() const { return warmingUp_; }
    // Result of the last local probe in ms (-1 failed, 0 none yet).
    int localLatency() const { return localLatency_; }

    // What the inputs and the last probe give now (shown or not).
    Display currentStatus() const;

    // The URL of the local probe (the configured echo unless set).
    void setProbeUrl(const QUrl& url) { probeUrl_ = url; }

  signals:
    void latencyChanged();
    void connectedChanged();
    void displayChanged();
    void ringChanged();

  private:
    void inputChanged();
    void tryUpdateDisplayStatus();
    void show(const Display& display);
    void smartTriggerCheck();
    void checkLocalNetworkQuality();

    int latency_ = -1;
    bool connected_ = false;
    bool started_ = false;
    Display shown_;
    int localLatency_ = 0;
    std::optional<qint64> lastCheckMs_;
    bool checking_ = false;
    bool warmingUp_ = true;
    Timer warmUpTimer_;
    Timer pendingTimer_;
    QUrl probeUrl_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
