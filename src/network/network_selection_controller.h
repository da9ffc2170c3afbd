// The line selection page ("网络线路优化"): the measured lines, the choice of line, and the switch
// between the acceleration mode (QUIC preferred) and the compatibility mode (TCP forced).
#pragma once

#include "clock.h"
#include "line_list_model.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lingora {

class NetworkSelectionController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool inDialog READ inDialog WRITE setInDialog NOTIFY inDialogChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(
        bool compatibilityMode READ compatibilityMode WRITE onModeChanged NOTIFY compatibilityModeChanged)
    Q_PROPERTY(QString selectedEndpoint READ selectedEndpointText NOTIFY selectedEndpointChanged)
    Q_PROPERTY(LineListModel* lines READ lines CONSTANT)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QColor messageColor READ messageColor NOTIFY messageChanged)

  public:
    static constexpr qint64 modeMessageMs = 2000;
    static constexpr qint64 lineMessageMs = 1000;
    static inline const QColor compatibilityColour{0xFFE65100}; // dark orange
    static inline const QColor speedColour{0xFF1B5E20};         // dark green
    static inline const QColor plainColour{0xFF323232};

    explicit NetworkSelectionController(QObject* parent = nullptr);

    void classBegin() override {}
    // Opening: the stored line and mode, then the first measurement.
    void componentComplete() override { open(); }
    void open();

    bool inDialog() const { return inDialog_; }
    void setInDialog(bool inDialog);
    bool loading() const { return newestRunning_; }
    bool compatibilityMode() const { return compatibilityMode_; }
    std::optional<QString> selectedEndpoint() const { return selected_; }
    QString selectedEndpointText() const { return selected_.value_or(QString()); }
    LineListModel* lines() { return &lines_; }
    QString message() const { return message_; }
    QColor messageColor() const { return messageColor_; }

    // Re-measures the lines (the refresh button, disabled while loading).
    Q_INVOKABLE void refreshLatency();
    // The mode switch: on = compatibility mode (TCP forced).
    Q_INVOKABLE void onModeChanged(bool on);
    // A tap on the card of a row.
    Q_INVOKABLE void choose(int row);

  signals:
    void inDialogChanged();
    void loadingChanged();
    void compatibilityModeChanged();
    void selectedEndpointChanged();
    void messageChanged();
    // Choosing a line inside the dialog closes it.
    void closeRequested();

  private:
    QCoro::Task<void> measure();
    void showMessage(const QString& text, const QColor& colour, qint64 ms);

    LineListModel lines_;
    bool inDialog_ = false;
    bool compatibilityMode_ = false;
    std::optional<QString> selected_;
    // Measurements are numbered as they start; only the newest one's results are shown, so that one
    // waiting long (QUIC handshake time-outs) cannot land over the one the user asked for later.
    quint64 newestMeasurement_ = 0;
    bool newestRunning_ = false;
    QString message_;
    QColor messageColor_ = plainColour;
    Timer messageTimer_;
};

} // namespace lingora
