/*
 * Keeps the newest subtitle text and sends it to one of two places. floatingText builds the text
 * from the sections, stores it for the QML properties and then picks the target: updateText while
 * a subtitle window is open, sendToHost otherwise. Both sends run as spawned coroutines whose
 * errors end in the log. handle_ holds the id of the window created last, which showing and
 * closing rely on.
 */
#include "apple_translation.h"

#include "app_global.h"
#include "async.h"
#include "logging.h"
#include "method_channel.h"
#include "screen_call.h"
#include "service_slot.h"
#include "settings.h"
#include "subtitle_windows.h"

#include <QJSEngine>

namespace lingora {

AppleTranslation::AppleTranslation() {
    connect(&SubtitleWindows::instance(), &SubtitleWindows::windowsChanged, this,
            &AppleTranslation::pipChanged);
}

AppleTranslation& AppleTranslation::instance() {
    static ServiceSlot<AppleTranslation> slot([] { return std::make_unique<AppleTranslation>(); });
    return slot.get();
}

AppleTranslation* AppleTranslation::create(QQmlEngine*, QJSEngine*) {
    auto* a = &instance();
    // The service slot owns the object. Without this call the QML engine would take ownership of
    // the singleton it is given and delete it at shutdown.
    QJSEngine::setObjectOwnership(a, QJSEngine::CppOwnership);
    return a;
}

std::optional<SubtitleText> AppleTranslation::payloadOf(const QList<Section>& sections) {
    if (sections.isEmpty()) return std::nullopt;
    QStringList originals, translations;
    // With five sections the loop starts at index 3 and takes 3 and 4; with one, 1 - 2 is raised
    // to 0. A missing translation adds an empty string, so both texts keep the same number of
    // lines.
    for (qsizetype i = std::max<qsizetype>(0, sections.size() - 2); i < sections.size(); ++i) {
        originals << sections[i].original.value_or(QString());
        translations << sections[i].translation.value_or(QString());
    }
    return SubtitleText{originals.join(QLatin1Char('\n')), translations.join(QLatin1Char('\n'))};
}

void AppleTranslation::floatingText(const QList<Section>& sections) {
    const auto payload = payloadOf(sections);
    if (!payload) {
        qCInfo(lcSession) << "无文本可显示";
        return;
    }
    // Only the signal depends on a change. The text is sent below even when it is the same, so a
    // window opened since the last push still receives it.
    if (payload->originalText != current_.originalText || payload->translateText != current_.translateText) {
        current_ = *payload;
        emit textChanged();
    }
    if (isPip()) {
        spawn(updateText(payload->originalText, payload->translateText));
        // isPip looks at the ids of all subtitle windows, so it can be true before this instance
        // has created one.
        if (handle_) SubtitleWindows::instance().show(*handle_);
        return;
    }
    spawn(sendToHost(*payload));
}

QCoro::Task<void> AppleTranslation::updateText(QString originalText, QString translateText) {
    auto call = settle(SubtitleWindows::instance().invokeMethod(
        Settings::global().subtitleWindowId(), QStringLiteral("updateSubtitle"),
        QVariantMap{{QStringLiteral("originalText"), originalText},
                    {QStringLiteral("translateText"), translateText}}));
    const auto out = co_await call;
    if (out.error) qCWarning(lcSession).noquote() << QStringLiteral("更新文本失败: ") + out.errorText();
}

QCoro::Task<void> AppleTranslation::sendToHost(SubtitleText text) {
    const MethodChannel channel(floatingChannel);
    auto call = settle(channel.invokeMethod(
        QStringLiteral("floatingText"), QVariantMap{{QStringLiteral("originalText"), text.originalText},
                                                    {QStringLiteral("translateText"), text.translateText}}));
    const auto out = co_await call;
    // Without a host window this fails for every push; keep it out of the normal log.
    if (out.error) qCDebug(lcSession).noquote() << "floatingText error: " + out.errorText();
}

bool AppleTranslation::isPip() const {
    return !SubtitleWindows::instance().ids().isEmpty();
}

void AppleTranslation::startPip() {
    if (isPip()) {
        closePip();
        return;
    }
    screenCall("opening the subtitle window",
               [this] { Settings::global().subtitleWindowOpened(createSubtitleWindow()); });
}

void AppleTranslation::closePip() {
    if (isPip() && handle_) SubtitleWindows::instance().close(*handle_);
}

int AppleTranslation::createSubtitleWindow() {
    auto& windows = SubtitleWindows::instance();
    const int id = windows.create(windowArgument);
    // Kept right after creation, so that closePip can still reach the window if a later step
    // throws.
    handle_ = id;
    windows.setFrame(id, QRect(100, 100, 400, 150));
    windows.setTitle(id, QString());
    windows.show(id);
    return id;
}

} // namespace lingora
