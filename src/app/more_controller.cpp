/*
 * Lets the settings page read and change the application-wide settings. The controller holds no
 * copy: the getters ask Settings each time, and toggle and choose write there and then emit
 * changed, on which QML reads all properties again. Switches are also written to Storage here,
 * while the timings are handed to Settings alone.
 */
#include "more_controller.h"

#include "app_global.h"
#include "async.h"
#include "config.h"
#include "logging.h"
#include "notices.h"
#include "screen_call.h"
#include "settings.h"
#include "storage.h"
#include "ui_services.h"

#include <map>

namespace lingora {

bool MoreController::autoSave() const {
    return Settings::global().autoSave();
}
bool MoreController::autoGain() const {
    return Settings::global().autoGain();
}
bool MoreController::echoCancel() const {
    return Settings::global().echoCancel();
}
bool MoreController::spokenAudio() const {
    return Settings::global().spokenAudio();
}
int MoreController::maxBufferSeconds() const {
    return Settings::global().maxBufferSeconds();
}
int MoreController::pauseThresholdMs() const {
    return Settings::global().pauseThresholdMs();
}

QString MoreController::intervalSubtitle() const {
    return QStringLiteral("同传翻译不超过%1秒").arg(maxBufferSeconds());
}

void MoreController::toggle(const QString& field) {
    using Switches = AppGlobal::Switches;
    auto& s = Settings::storage();
    // Ties each field name to its flag in Switches and the Storage setter for it, so one piece of
    // code serves all four. A new switch needs a line here, and its name must match the text QML
    // passes.
    const std::map<QString, std::pair<bool Switches::*, void (Storage::*)(bool)>> switches = {
        {QStringLiteral("autoSave"), {&Switches::autoSave, &Storage::setAutoSave}},
        {QStringLiteral("autoGain"), {&Switches::autoGain, &Storage::setAutoGain}},
        {QStringLiteral("echoCancel"), {&Switches::echoCancel, &Storage::setEchoCancel}},
        {QStringLiteral("spokenAudio"), {&Switches::spokenAudio, &Storage::setSpokenAudio}},
    };
    const auto it = switches.find(field);
    // An unknown name changes nothing and emits nothing.
    if (it == switches.end()) return;
    auto [flag, save] = it->second;
    // The switch stays as it was when its choice cannot be stored: a choice not kept is not made.
    screenCall("saving a setting", [&, flag = flag, save = save] {
        // Works on a copy: with autoSave on, false is stored first, then the copy is flipped and
        // handed over whole. The order matters, since an exception from the setter skips the lines
        // after it.
        Switches chosen = Settings::global().switches();
        (s.*save)(!(chosen.*flag));
        chosen.*flag = !(chosen.*flag);
        Settings::global().switchesChosen(chosen);
    });
    emit changed();
}

void MoreController::choose(const QString& field, const QString& valueText) {
    if (isBlank(valueText)) return;
    bool ok = false;
    const int value = valueText.trimmed().toInt(&ok);
    // Both timings are set by one call, so each branch passes the other's current value along
    // unchanged.
    const AppGlobal& g = Settings::global();
    // Text that is no whole number falls back to 5 seconds, or to 1000 ms for the pause: " 8 "
    // gives 8, "8s" gives 5.
    if (field == QLatin1String("maxBufferSeconds"))
        Settings::global().translationTimingChosen(ok ? value : 5, g.pauseThresholdMs());
    else if (field == QLatin1String("pauseThresholdMs"))
        Settings::global().translationTimingChosen(g.maxBufferSeconds(), ok ? value : 1000);
    else
        return;
    emit changed();
}

// Any name other than "privacy" gets the terms address.
QUrl MoreController::documentUrl(const QString& which) {
    if (which == QLatin1String("privacy"))
        return QUrl(config::value("PRIVACY_URL", QStringLiteral("https://lingora.example/privacy.html")));
    return QUrl(config::value("TERMS_URL", QStringLiteral("https://lingora.example/terms.html")));
}

void MoreController::openDocument(const QString& which) {
    const QUrl url = documentUrl(which);
    // A failure to open is only logged; the page is not told.
    if (!UiServices::urlLauncher().launch(url)) qCWarning(lcApp).noquote() << "cannot open" << url.toString();
}

} // namespace lingora
