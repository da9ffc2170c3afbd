/*
 * Turns recognised text into the sections of a transcript and attaches their translations.
 * accept() writes each result into the last section, pushes the subtitles, feeds the translator
 * and, on a final result, opens the next section. Translations return later through
 * onTranslation(), addressed by row. One of startNew() or restore() has to fill the model first,
 * since accept() drops text while there is no section. The alive_ flag keeps delayed callbacks and
 * suspended coroutines off a destroyed object.
 */
#include "session_transcript.h"

#include "app_error.h"
#include "app_global.h"
#include "apple_translation.h"
#include "logging.h"
#include "runtime.h"
#include "settings.h"
#include "storage.h"

namespace lingora {

namespace {

// Runs fn after ms on the runtime clock unless the owner has gone.
void later(const std::shared_ptr<bool>& alive, qint64 ms, std::function<void()> fn) {
    // Only a weak reference goes into the callback: a shared one would keep the flag alive and the
    // owner would never look gone.
    std::weak_ptr<bool> weak = alive;
    Runtime::clock().schedule(ms, [weak, fn = std::move(fn)] {
        if (weak.lock()) fn();
    });
}

} // namespace

void SessionLanguages::load() {
    auto& storage = Settings::storage();
    transcribe = storage.getTranscribeLang();
    source = transcribe;
    target = storage.getTranslateLang();
    // With no engine stored, engineName keeps the value it had.
    if (const auto engine = storage.getTranslateEngine()) engineName = QString::fromStdString(engine->name());
}

SessionTranscript::SessionTranscript(TranslateFn translate, SettingsFn settings,
                                     std::function<int()> elapsedSeconds, Options options)
    : translate_(std::move(translate)), settings_(std::move(settings)),
      elapsedSeconds_(std::move(elapsedSeconds)), options_(options), textThrottler_(options.textThrottleMs) {}

SessionTranscript::~SessionTranscript() {
    *alive_ = false;
    // Coroutines and delayed callbacks hold weak references only, so this reset makes each of them
    // see the flag as expired.
    alive_.reset();
    if (translator_) translator_->dispose();
}

Section SessionTranscript::newSection(bool audioStart) const {
    Section s;
    s.section = sectionCounter_;
    // Without a clock function the section is stamped 0.
    s.duration = elapsedSeconds_ ? elapsedSeconds_() : 0;
    if (audioStart) s.audio_start = 1;
    s.original = QString();
    s.translation = QString();
    return s;
}

void SessionTranscript::startNew() {
    model_.reset({newSection(false)});
}

void SessionTranscript::restore(const QString& storedTranscript, qint64 noteId) {
    QList<Section> restored;
    // A blank stored text is an empty transcript, not an unreadable one, so it adds no section.
    if (!storedTranscript.trimmed().isEmpty()) {
        try {
            restored = decodeTranscript(storedTranscript);
        } catch (const AppError& e) {
            // The next save writes this session's sections over the stored text: carry the text
            // along, whole, as the original of a first section, so that it stays in the note (and
            // in view) instead of being replaced.
            qCWarning(lcSession).noquote()
                << "Unreadable transcript of note" << noteId << e.text() << "- kept as its first section";
            Section kept;
            kept.section = 1;
            kept.duration = 0;
            kept.original = storedTranscript;
            kept.translation = QString();
            restored = {kept};
        }
    }
    restored.append(newSection(false));
    model_.reset(restored);
}

void SessionTranscript::startTranslator() {
    translator_ = std::make_unique<RealTimeTranslator>(
        [this](QString text, qint64 requestedAtMs, int end) {
            return translateText(text, requestedAtMs, end);
        },
        [this](int index, const QString& translation, int end) { onTranslation(index, translation, end); },
        [this] {
            // Read from the settings whenever the translator asks, so changed timings need no new
            // translator.
            const AppGlobal& settings = settings_();
            return RealTimeTranslator::Timing{.pauseThresholdMs = settings.pauseThresholdMs(),
                                              .maxBufferSeconds = settings.maxBufferSeconds()};
        });
}

QCoro::Task<QString> SessionTranscript::translateText(QString text, qint64, int end) {
    std::weak_ptr<bool> alive = alive_;
    if (!translate_) co_return QString();
    // The languages are read when the flush happens: a change in the picker applies to the next one.
    auto call = translate_(text, QString::fromStdString(languages_.source.transcribecode()),
                           QString::fromStdString(languages_.target.transcribecode()), end);
    const auto result = co_await call;
    // The object may have been destroyed while the call was awaited; nothing after this point
    // touches its members.
    if (alive.expired()) co_return QString();
    co_return result.value_or(QString());
}

void SessionTranscript::onTranslation(int index, const QString& translation, int end) {
    // The translation arrives asynchronously, so the row is checked against the model as it is
    // now.
    if (index < 0 || index >= model_.count()) return;
    model_.setTranslation(index, translation);
    pushSubtitles();
    emit translationDelivered(index, end);
    later(alive_, 10, [this, index] {
        // Checked again because the model can be reset to fewer rows within the 10 ms.
        if (index < model_.count()) model_.notifyTranslation(index);
    });
}

void SessionTranscript::accept(const voxilo::TextResponse& r) {
    const QString transcript = QString::fromStdString(r.transcript());
    // A blank result leaves the section's earlier text in place, but still closes the section
    // below when it is final.
    if (!isBlank(transcript)) {
        // Each partial result carries the whole text of the section so far.
        const int last = model_.count() - 1;
        if (last < 0) return;
        model_.setOriginal(last, transcript);
        if (options_.textThrottleMs > 0)
            textThrottler_.run([this, last] {
                // The model already holds the text; only the repaint is delayed, and by then the
                // row may be gone.
                if (last < model_.count()) model_.notifyOriginal(last);
            });
        else
            model_.notifyOriginal(last);
        emit sectionTextChanged(last);
        pushSubtitles();
    }
    // This has to precede sectionAdd(): afterwards count() - 1 would be the new, empty section,
    // and the translation would land there.
    if (!transcript.isEmpty() && settings_().translateEnabled() && translator_)
        translator_->addText(model_.count() - 1, transcript, r.end());
    if (r.end() == 1) sectionAdd();
}

void SessionTranscript::sectionAdd() {
    // The counter rises even when no section is added. From 1, closing a section with text opens
    // number 2; closing an empty one keeps it as number 1, and the next section added gets number
    // 3.
    ++sectionCounter_;
    // The closing section shows its last text now, whatever the repaint throttle still holds.
    if (!model_.isEmpty()) model_.notifyOriginal(model_.count() - 1);
    if (model_.isEmpty() || !model_.sections().last().original.value_or(QString()).isEmpty()) {
        model_.append(newSection(true));
        emit sectionOpened(model_.count() - 1);
    }
}

void SessionTranscript::setTranslation(int row, const QString& text) {
    if (row < 0 || row >= model_.count()) return;
    model_.setTranslation(row, text);
    model_.notifyTranslation(row);
}

QList<Section> SessionTranscript::forSaving(bool dropBlankLast) const {
    QList<Section> sections = model_.sections();
    // Only the copy loses its blank last section; the model keeps it open for further text.
    if (dropBlankLast && !sections.isEmpty() && isBlank(sections.last().original.value_or(QString())))
        sections.removeLast();
    return sections;
}

void SessionTranscript::pushSubtitles() {
    AppleTranslation::instance().floatingText(model_.sections());
}

void SessionTranscript::dispose() {
    if (translator_) translator_->dispose();
    textThrottler_.cancel();
}

} // namespace lingora
