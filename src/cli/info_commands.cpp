// info and settings: start-up state and stored settings as JSON.
#include "commands.h"

#include "app_error.h"
#include "app_global.h"
#include "async.h"
#include "root_state.h"
#include "settings.h"
#include "startup.h"
#include "startup_network.h"
#include "storage.h"
#include "tag_json.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lingora::cli {

namespace {

// An absent value becomes JSON null, while a present but empty text stays "", so the two can be
// told apart.
QJsonValue optionalText(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

// Parses the encoded text back so that the message nests as an object instead of a quoted string;
// text that is no JSON object would give {}.
QJsonValue messageJson(const google::protobuf::Message& m) {
    return QJsonDocument::fromJson(tagjson::encode(m)).object();
}

// Reads the global state as it stands at the call, so a value that arrives later, such as
// clientIp, is null unless the caller has waited for it. QJsonObject sorts its keys, so the output
// does not follow the order written here.
QJsonObject globalJson(const AppGlobal& g) {
    QJsonObject o;
    o[QStringLiteral("deviceId")] = optionalText(g.deviceId());
    o[QStringLiteral("identifier")] = optionalText(g.identifier());
    o[QStringLiteral("localId")] = optionalText(g.localId());
    o[QStringLiteral("systemVersion")] = optionalText(g.systemVersion());
    o[QStringLiteral("deviceName")] = optionalText(g.deviceName());
    o[QStringLiteral("appVersion")] = optionalText(g.appVersion());
    o[QStringLiteral("clientIp")] = optionalText(g.clientIp());
    o[QStringLiteral("translateEnabled")] = g.translateEnabled();
    o[QStringLiteral("deviceInfo")] = g.deviceInfo() ? messageJson(*g.deviceInfo()) : QJsonValue();
    o[QStringLiteral("supportContact")] = g.supportContact();
    o[QStringLiteral("clientId")] = optionalText(g.clientId());
    o[QStringLiteral("autoSave")] = g.autoSave();
    o[QStringLiteral("autoGain")] = g.autoGain();
    o[QStringLiteral("echoCancel")] = g.echoCancel();
    o[QStringLiteral("spokenAudio")] = g.spokenAudio();
    o[QStringLiteral("recordSystemAudio")] = g.recordSystemAudio();
    o[QStringLiteral("maxBufferSeconds")] = g.maxBufferSeconds();
    o[QStringLiteral("pauseThresholdMs")] = g.pauseThresholdMs();
    o[QStringLiteral("subtitleWindowId")] = g.subtitleWindowId();
    o[QStringLiteral("recognitionLines")] = QJsonArray::fromStringList(g.recognitionLines());
    o[QStringLiteral("rpcEndpoints")] = QJsonArray::fromStringList(g.rpcEndpoints());
    return o;
}

QJsonObject colourJson(const Rgba& c) {
    return {{QStringLiteral("r"), c.r},
            {QStringLiteral("g"), c.g},
            {QStringLiteral("b"), c.b},
            {QStringLiteral("a"), c.a}};
}

// A JSON-valued setting, or its decoding error as text: one bad value must not hide the others.
template <typename F> QJsonValue guardedJson(F read) {
    // Only AppError is turned into text; another std::exception leaves through settingsJson and
    // ends the settings command with code 1.
    try {
        return read();
    } catch (const AppError& e) {
        return QJsonObject{{QStringLiteral("error"), e.text()}};
    }
}

// Every stored setting; throws AppError when the preferences file cannot be read.
QJsonObject settingsJson() {
    Storage& s = Settings::storage();
    QJsonObject o;
    // Settings held as messages go through guardedJson one by one; the plain ones below are read
    // directly, so a throw from one of those ends the whole listing.
    o[keys::transcribeLang] = guardedJson([&] { return messageJson(s.getTranscribeLang()); });
    o[keys::translateLang] = guardedJson([&] { return messageJson(s.getTranslateLang()); });
    o[keys::translateEngine] = guardedJson([&] {
        const auto e = s.getTranslateEngine();
        return e ? messageJson(*e) : QJsonValue();
    });
    o[keys::originalFontSize] = s.getOriginalFontSize();
    o[keys::targetFontSize] = s.getTargetFontSize();
    o[keys::originalFontColor] = colourJson(s.getOriginalFontColor());
    o[keys::targetFontColor] = colourJson(s.getTargetFontColor());
    o[keys::autoSave] = s.getAutoSave();
    o[keys::echoCancel] = s.getEchoCancel();
    o[keys::autoGain] = s.getAutoGain();
    o[keys::spokenAudio] = s.getSpokenAudio();
    o[keys::lineMode] = s.getMode();
    o[keys::endpoint] = optionalText(s.getEndpoint());
    o[keys::identifier] = optionalText(s.getIdentifier());
    try {
        // This read is asynchronous, so it is run to its end here. The handler takes any
        // std::exception, where guardedJson takes AppError alone; the error stands in the value's
        // place in the same {"error": ...} shape.
        o[keys::deviceId] = runBlocking(s.getDeviceId());
    } catch (const std::exception&) {
        o[keys::deviceId] = QJsonObject{{QStringLiteral("error"), errorText(std::current_exception())}};
    }
    o[keys::deviceInfo] = guardedJson([&] {
        const auto d = s.getDeviceInfo();
        return d ? messageJson(*d) : QJsonValue();
    });
    o[keys::localId] = s.getLocalID();
    // A value that is not stored shows as 0, not as null.
    o[keys::increment] = s.preferences().getInt(keys::increment).value_or(0);
    return o;
}

} // namespace

int info(const QStringList& args) {
    const bool connect = args.contains(QStringLiteral("--connect"));
    // Installed ahead of systemInit, so start-up already runs with the network services in place.
    if (connect) installNetworkServices();
    Stopwatch watch;
    try {
        runBlocking(systemInit());
    } catch (...) {
        printError(QStringLiteral("start-up failed: ") + errorText(std::current_exception()));
        return 1;
    }
    // Taken before the connection work, so startupMs covers systemInit alone and not the wait for
    // the address below.
    const qint64 startupMs = watch.elapsedMs();
    if (connect) {
        // What the application does the first time the network is usable.
        RootState root(std::make_shared<RpcStartupNetwork>());
        runBlocking(root.firstConnectedFun());
        Stopwatch lookup;
        // Events are pumped here so that the address can still arrive after firstConnectedFun has
        // returned. Each pass handles events for up to 100 ms; after about 6 s the loop gives up,
        // clientIp prints as null and the exit code is still 0.
        while (!Settings::global().clientIp() && lookup.elapsedMs() < 6000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    QJsonObject o = globalJson(Settings::global());
    o[QStringLiteral("startupMs")] = startupMs;
    if (connect) o[QStringLiteral("storedEndpoint")] = optionalText(Settings::storage().getEndpoint());
    printLine(QJsonDocument(o).toJson(QJsonDocument::Compact));
    return 0;
}

int settings(const QStringList&) {
    try {
        // The JSON is complete before anything is printed, so a failed read leaves stdout empty
        // and reports on stderr.
        printLine(QJsonDocument(settingsJson()).toJson(QJsonDocument::Compact));
    } catch (const std::exception&) {
        printError(errorText(std::current_exception()));
        return 1;
    }
    return 0;
}

} // namespace lingora::cli
