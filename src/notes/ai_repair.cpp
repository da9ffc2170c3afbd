/*
 * Sends a section's source text to the translator engine and publishes the outcome as a state with
 * a suggestion. start() launches request() as a coroutine, which moves to Loading, waits for the
 * answer and ends in Success, or back in Initial with a toast.
 */
#include "ai_repair.h"

#include "async.h"
#include "logging.h"
#include "notices.h"
#include "runtime.h"
#include "settings.h"
#include "storage.h"
#include "translator_engine.h"

#include <QPointer>

namespace lingora {

namespace {

// An AppError while reading the setting is logged and becomes an empty code, so the request still
// goes out.
QString storedCode(bool source) {
    try {
        auto& storage = Settings::storage();
        return QString::fromStdString(source ? storage.getTranscribeLang().transcribecode()
                                             : storage.getTranslateLang().transcribecode());
    } catch (const AppError& e) {
        qCWarning(lcNotes).noquote() << "stored language unreadable:" << e.text();
        return QString();
    }
}

} // namespace

void AiRepairController::start() {
    // Ignores a repeated start while an answer is pending.
    if (state_ == State::Loading) return;
    spawn(request());
}

QCoro::Task<void> AiRepairController::request() {
    // Checked before Loading is set, so a blank source leaves the state and an earlier suggestion
    // untouched.
    if (sourceText_.trimmed().isEmpty()) {
        Runtime::notices().showToast(QStringLiteral("当前原文没有内容"));
        co_return;
    }
    // The controller can be destroyed while the coroutine waits; the guarded pointer then turns
    // null, and no member may be touched after the await before it is tested.
    QPointer<AiRepairController> self(this);
    setState(State::Loading);
    const QString from = fromLanguage_.isEmpty() ? storedCode(true) : fromLanguage_;
    const QString to = toLanguage_.isEmpty() ? storedCode(false) : toLanguage_;
    // An empty source language is passed as absent, an empty target language as an empty string.
    auto call = settle(TranslatorEngine::instance().autoTranslator(
        sourceText_, engine, from.isEmpty() ? std::nullopt : std::optional(from), to));
    auto answer = co_await call;
    if (!self) co_return;
    if (answer.error) {
        qCWarning(lcNotes).noquote() << "AI polish failed:" << answer.errorText();
        setState(State::Initial);
        Runtime::notices().showToast(QStringLiteral("请求失败，请检查网络"));
        co_return;
    }
    // An absent answer and a blank one are handled alike, as no result.
    const QString text = answer.value->value_or(QString());
    if (text.trimmed().isEmpty()) {
        setState(State::Initial);
        Runtime::notices().showToast(QStringLiteral("优化未返回结果，请重试"));
        co_return;
    }
    setState(State::Success, text);
}

void AiRepairController::setState(State state, QString suggestion) {
    // Both properties share one signal, so it is emitted once for a change of either. Leaving out
    // the suggestion clears the old one.
    if (state == state_ && suggestion == suggestion_) return;
    state_ = state;
    suggestion_ = std::move(suggestion);
    emit stateChanged();
}

} // namespace lingora
