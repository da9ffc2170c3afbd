#include "network_selection_controller.h"

#include "app_global.h"
#include "async.h"
#include "events.h"
#include "line_measurement.h"
#include "logging.h"
#include "notices.h"
#include "screen_call.h"
#include "settings.h"
#include "storage.h"

#include <QPointer>

namespace lingora {

NetworkSelectionController::NetworkSelectionController(QObject* parent) : QObject(parent) {}

void NetworkSelectionController::open() {
    Storage& storage = Settings::storage();
    selected_ = storage.getEndpoint();
    compatibilityMode_ = storage.getMode() == QLatin1String("tcp");
    lines_.setSelected(selected_);
    emit selectedEndpointChanged();
    emit compatibilityModeChanged();
    refreshLatency();
}

void NetworkSelectionController::setInDialog(bool inDialog) {
    if (inDialog_ == inDialog) return;
    inDialog_ = inDialog;
    emit inDialogChanged();
}

void NetworkSelectionController::refreshLatency() {
    spawn(measure());
}

QCoro::Task<void> NetworkSelectionController::measure() {
    QPointer<NetworkSelectionController> self(this);
    // The server's list replaces the known lines when it arrives; this measurement uses those known now.
    spawn([]() -> QCoro::Task<void> {
        const QStringList lines = co_await LineMeasurement::instance().loadAllStt();
        Settings::global().recognitionLinesRefreshed(lines);
    }());
    const quint64 number = ++newestMeasurement_;
    if (!newestRunning_) {
        newestRunning_ = true;
        emit loadingChanged();
    }
    const QStringList lines = Settings::global().recognitionLines();
    auto results = co_await settle(LineMeasurement::instance().measureAll(lines, !compatibilityMode_));
    if (!self) co_return; // the page was closed meanwhile
    if (number != newestMeasurement_) {
        qCDebug(lcNetwork) << "an older line measurement ended after a newer one began; not shown";
        co_return;
    }
    if (results.error)
        qCInfo(lcNetwork).noquote() << "line measurement failed:" << results.errorText();
    else
        lines_.setResults(*results.value);
    newestRunning_ = false;
    emit loadingChanged();
}

void NetworkSelectionController::onModeChanged(bool on) {
    // A mode that cannot be stored is not taken: the switch shows the mode still in use.
    const bool stored = screenCall("storing the line mode", [&] {
        Settings::storage().setMode(on ? QStringLiteral("tcp") : QStringLiteral("quic"));
        return true;
    });
    if (!stored) {
        emit compatibilityModeChanged();
        return;
    }
    if (compatibilityMode_ != on) {
        compatibilityMode_ = on;
        emit compatibilityModeChanged();
    }
    refreshLatency();
    if (on)
        showMessage(QStringLiteral("已开启兼容模式 (强制 TCP)"), compatibilityColour, modeMessageMs);
    else
        showMessage(QStringLiteral("已开启极速模式 (优先 QUIC)"), speedColour, modeMessageMs);
}

void NetworkSelectionController::choose(int row) {
    if (row < 0 || row >= lines_.rowCount()) return;
    const QString endpoint = lines_.results().at(row).endpoint;
    // A line that cannot be stored is not switched to: the session would use another after a restart.
    if (!screenCall("storing the chosen line", [&] {
            Settings::storage().setEndpoint(endpoint);
            return true;
        }))
        return;
    selected_ = endpoint;
    lines_.setSelected(selected_);
    emit selectedEndpointChanged();
    AudioLineChangeEvent().push();
    const QString text = QStringLiteral("已切换至线路 %1").arg(row + 1);
    if (inDialog_) {
        // The dialog closes now: the message shows over the screen beneath it.
        Runtime::notices().showNotice(text, lineMessageMs);
        emit closeRequested();
    } else {
        showMessage(text, plainColour, lineMessageMs);
    }
}

void NetworkSelectionController::showMessage(const QString& text, const QColor& colour, qint64 ms) {
    // A new message replaces the one shown.
    messageTimer_.cancel();
    message_ = text;
    messageColor_ = colour;
    emit messageChanged();
    messageTimer_.startOnce(ms, [this] {
        message_.clear();
        emit messageChanged();
    });
}

} // namespace lingora
