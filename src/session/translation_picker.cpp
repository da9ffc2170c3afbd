/*
 * Drives the language and engine dialogs. The picker keeps its choices in optional members, filled
 * by load(), changed through sheets opened with Dialogs, and written back by save(). The engine
 * sheet works on its own list and hands an engine over by signal once a trial translation
 * succeeds. Both talk to the server in coroutines that can outlast their object, so they hold a
 * QPointer and check it after each wait before touching members.
 */
#include "translation_picker.h"

#include "app_error.h"
#include "app_global.h"
#include "async.h"
#include "dialogs.h"
#include "grpc_client.h"
#include "logging.h"
#include "notices.h"
#include "runtime.h"
#include "screen_call.h"
#include "settings.h"
#include "storage.h"
#include "translator_engine.h"

#include <QPointer>

namespace lingora {

// Carries just id, name and description through the dialogs. The language pairs are dropped here,
// which is why pickLanguage() asks the server for the engine list again.
QVariantMap engineToMap(const translation::Engine& engine) {
    return {{QStringLiteral("id"), QString::fromStdString(engine.id())},
            {QStringLiteral("name"), QString::fromStdString(engine.name())},
            {QStringLiteral("desc"), QString::fromStdString(engine.desc())}};
}

// A key absent from the map becomes an empty string in the engine.
translation::Engine engineFromMap(const QVariantMap& map) {
    translation::Engine engine;
    engine.set_id(map.value(QStringLiteral("id")).toString().toStdString());
    engine.set_name(map.value(QStringLiteral("name")).toString().toStdString());
    engine.set_desc(map.value(QStringLiteral("desc")).toString().toStdString());
    return engine;
}

// Cuts at the first hyphen, then at the first underscore, so mixed forms work too: "zh_Hant-TW"
// becomes "zh_hant", then "zh".
QString baseLanguageCode(const QString& code) {
    return code.trimmed().toLower().section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0);
}

QStringList enginePairs(const translation::EngineListResponse& list, const translation::Engine& engine) {
    const QString id = QString::fromStdString(engine.id()), name = QString::fromStdString(engine.name());
    for (const auto& e : list.engines()) {
        // Empty ids and names never count as a match; otherwise two engines without an id would be
        // taken for the same one. The first match decides, even if it has no pairs.
        const bool same =
            (!id.isEmpty() && QString::fromStdString(e.id()).compare(id, Qt::CaseInsensitive) == 0) ||
            (!name.isEmpty() && QString::fromStdString(e.name()).compare(name, Qt::CaseInsensitive) == 0);
        if (!same) continue;
        QStringList out;
        for (const auto& pair : e.pairs())
            out << QString::fromStdString(pair).toLower();
        return out;
    }
    return {};
}

namespace {
QString cn(const std::optional<language::Language>& l) {
    return l ? QString::fromStdString(l->cnname()) : QString();
}

// The callable must return an optional. An empty result means either that nothing was stored or
// that reading threw an AppError, which is logged; other exceptions pass through.
template <typename F> auto readOrNothing(F read) -> std::optional<std::decay_t<decltype(*read())>> {
    try {
        return read();
    } catch (const AppError& e) {
        qCWarning(lcApp).noquote() << "stored choice unreadable:" << e.text();
        return std::nullopt;
    }
}
} // namespace

void TranslationPickerController::setShowTranslateSwitch(bool on) {
    if (showTranslateSwitch_ == on) return;
    showTranslateSwitch_ = on;
    emit changed();
}

bool TranslationPickerController::translateEnabled() const {
    return Settings::global().translateEnabled();
}

// An unset language leaves its side of the arrow empty, unlike spokenName() and targetName(),
// which show a placeholder.
QString TranslationPickerController::headline() const {
    return cn(spoken_) + QStringLiteral(" ➞ ") + cn(target_);
}

QString TranslationPickerController::engineName() const {
    return engine_ ? QString::fromStdString(engine_->name()) : enginePlaceholder;
}

QString TranslationPickerController::spokenName() const {
    return spoken_ ? cn(spoken_) : languagePlaceholder;
}
QString TranslationPickerController::targetName() const {
    return target_ ? cn(target_) : languagePlaceholder;
}

// Each choice is read on its own, so one that is unreadable or absent keeps its present value and
// doesn't stop the others from loading.
void TranslationPickerController::load() {
    auto& s = Settings::storage();
    if (auto l = readOrNothing([&] { return std::optional(s.getTranscribeLang()); })) spoken_ = *l;
    if (auto l = readOrNothing([&] { return std::optional(s.getTranslateLang()); })) target_ = *l;
    if (auto e = readOrNothing([&] { return s.getTranslateEngine(); })) engine_ = *e;
    emit changed();
}

// Acts on the global settings directly, so closing the dialog without save() does not undo it.
void TranslationPickerController::toggleTranslate() {
    Settings::global().translateChosen(!Settings::global().translateEnabled());
    emit changed();
}

void TranslationPickerController::run(QCoro::Task<void> task) {
    spawn(std::move(task));
}

QCoro::Task<void> TranslationPickerController::pickEngine() {
    QPointer<TranslationPickerController> self(this);
    // settle() delivers a failure as part of the result, so the error has to be checked before
    // value is used.
    auto listed = settle(GrpcClient::instance().engineList());
    auto list = co_await listed;
    if (!self) co_return;
    if (list.error) {
        qCWarning(lcApp).noquote() << "engine list:" << list.errorText();
        co_return;
    }
    QVariantList engines;
    for (const auto& e : list.value->engines())
        engines << engineToMap(e);
    auto opened = Dialogs::instance().open(
        QStringLiteral("engineSheet"),
        {{QStringLiteral("engines"), engines}, {QStringLiteral("currentName"), engineName()}});
    const QVariant chosen = co_await opened;
    // An answer that is no map, or an empty one, leaves the earlier engine in place.
    if (!self || !chosen.canConvert<QVariantMap>() || chosen.toMap().isEmpty()) co_return;
    engine_ = engineFromMap(chosen.toMap());
    emit changed();
}

QCoro::Task<void> TranslationPickerController::pickLanguage(bool target) {
    QPointer<TranslationPickerController> self(this);
    auto listed = settle(GrpcClient::instance().languageList(target ? 1 : 0));
    auto list = co_await listed;
    if (!self) co_return;
    if (list.error) {
        qCWarning(lcApp).noquote() << "language list:" << list.errorText();
        co_return;
    }
    // The rows go to the sheet in this order and its answer is an index into this vector, so the
    // two must stay aligned.
    std::vector<language::Language> languages(list.value->languages().begin(), list.value->languages().end());
    // Targets the chosen engine cannot translate into from the spoken language are marked, from the
    // pairs the server reports for that engine (nothing is marked when it reports none).
    QStringList pairs;
    if (target && engine_) {
        auto engines = settle(GrpcClient::instance().engineList());
        auto answer = co_await engines;
        if (!self) co_return;
        // A failure here is only logged: pairs stays empty, no row is marked, and the user can
        // still choose.
        if (answer.error)
            qCInfo(lcApp).noquote() << "engine list for the language marks:" << answer.errorText();
        else
            pairs = enginePairs(*answer.value, *engine_);
    }
    // Without a spoken language the marks are worked out as if it were English.
    const QString from = baseLanguageCode(
        QString::fromStdString((spoken_ ? *spoken_ : Storage::builtInEnglish()).translatecode()));
    QVariantList rows;
    for (const auto& l : languages) {
        const QString to = baseLanguageCode(QString::fromStdString(l.translatecode()));
        // With from "en" and the single pair "en-es", French is marked and Spanish is not. "en-GB"
        // also stays unmarked, because its base code equals from. The mark is only information for
        // the sheet: the index check below accepts a marked row too.
        const bool unavailable =
            !pairs.isEmpty() && to != from && !pairs.contains(from + QLatin1Char('-') + to);
        rows << QVariantMap{{QStringLiteral("cnName"), QString::fromStdString(l.cnname())},
                            {QStringLiteral("enName"), QString::fromStdString(l.enname())},
                            {QStringLiteral("unavailable"), unavailable}};
    }
    auto opened =
        Dialogs::instance().open(QStringLiteral("languageSheet"), {{QStringLiteral("languages"), rows}});
    const QVariant chosen = co_await opened;
    if (!self || !chosen.isValid()) co_return;
    bool ok = false;
    const int index = chosen.toInt(&ok);
    // The answer comes as a plain QVariant, so it must convert to a number and lie in range: with
    // 40 languages, 0 to 39.
    if (!ok || index < 0 || index >= int(languages.size())) co_return;
    (target ? target_ : spoken_) = languages[size_t(index)];
    emit changed();
}

bool TranslationPickerController::save() {
    if (!engine_) {
        Runtime::notices().showNotice(QStringLiteral("请选择翻译引擎"), 1000);
        return false;
    }
    auto& s = Settings::storage();
    // Languages that were never set are skipped, leaving what is stored untouched. The dialog is
    // asked to close only when the callback's true comes back; otherwise it stays open with the
    // choices intact.
    const bool stored = screenCall("saving the languages", [&] {
        s.saveTranslateEngine(*engine_);
        if (spoken_) s.saveTranscribeLang(*spoken_);
        if (target_) s.saveTranslateLang(*target_);
        return true;
    });
    if (!stored) return false;
    emit closeRequested();
    return true;
}

void EngineSheetController::setEngines(const QVariantList& engines) {
    engines_ = engines;
    // Keeps one flag per row, all cleared, because test() indexes testing_ by row number.
    testing_.assign(size_t(engines.size()), false);
    emit changed();
}

void EngineSheetController::setCurrentName(const QString& name) {
    if (currentName_ == name) return;
    currentName_ = name;
    emit changed();
}

QVariantList EngineSheetController::rows() const {
    QVariantList out;
    for (int i = 0; i < engines_.size(); ++i) {
        QVariantMap row = engines_[i].toMap();
        row.insert(QStringLiteral("testing"), size_t(i) < testing_.size() && testing_[size_t(i)]);
        // The current row is found by exact name, letter case included, so two engines with the
        // same name would both be marked.
        row.insert(QStringLiteral("current"), row.value(QStringLiteral("name")).toString() == currentName_);
        out << row;
    }
    return out;
}

void EngineSheetController::tap(int row) {
    spawn(test(row));
}

// Marks the row as testing, translates the example, and on a non-blank answer makes the engine
// current and emits accepted. A failed or blank test only clears the mark and leaves currentName_
// as it was.
QCoro::Task<void> EngineSheetController::test(int row) {
    if (row < 0 || row >= engines_.size()) co_return;
    QPointer<EngineSheetController> self(this);
    // A copy, so the name tested and the map emitted at the end belong to the tapped engine.
    const QVariantMap engine = engines_[row].toMap();
    testing_[size_t(row)] = true;
    emit changed();

    auto& s = Settings::storage();
    // The languages come from storage, not from unsaved choices in the picker, with English and
    // Chinese standing in when nothing can be read.
    const auto spoken = readOrNothing([&] {
                            return std::optional(s.getTranscribeLang());
                        }).value_or(Storage::builtInEnglish());
    const auto target = readOrNothing([&] {
                            return std::optional(s.getTranslateLang());
                        }).value_or(Storage::builtInChinese());
    // The tasks awaited together return void, so the translation's outcome travels through this
    // shared object, which the coroutine also keeps alive.
    auto result = std::make_shared<Outcome<std::optional<QString>>>();
    auto translate = [](QString text, QString name, QString to,
                        std::shared_ptr<Outcome<std::optional<QString>>> out) -> QCoro::Task<void> {
        auto call = settle(TranslatorEngine::instance().autoTranslator(text, name, std::nullopt, to));
        *out = co_await call;
    };
    std::vector<QCoro::Task<void>> both;
    // Runs beside the translation, not before it: an answer after 200 ms still shows the testing
    // mark for 800 ms, while one after 2000 ms adds no further wait.
    both.push_back(delay(minimumTestMs));
    both.push_back(translate(QString::fromStdString(spoken.transcribeexample()),
                             engine.value(QStringLiteral("name")).toString(),
                             QString::fromStdString(target.bcp47()), result));
    auto all = whenAll(std::move(both));
    co_await all;
    if (!self) co_return;
    testing_[size_t(row)] = false;
    if (result->error) qCWarning(lcApp).noquote() << "engine test:" << result->errorText();
    // The outer optional is empty when the call failed and the inner one when there was no
    // translation; both become an empty string and are treated like blank text.
    const QString translated = result->value && *result->value ? **result->value : QString();
    if (translated.trimmed().isEmpty()) {
        emit changed();
        co_return;
    }
    currentName_ = engine.value(QStringLiteral("name")).toString();
    emit changed();
    // The row is shown as current for 300 ms before accepted is emitted, so the user sees the
    // choice take effect.
    auto pause = delay(acceptDelayMs);
    co_await pause;
    if (!self) co_return;
    emit accepted(engine);
}

} // namespace lingora
