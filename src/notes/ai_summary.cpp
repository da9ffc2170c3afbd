/*
 * Streams an AI summary of a transcript into a content_ property, for a process-wide panel and for
 * a page. In both, load() builds a note body, opens a SummaryStream through AiSummarySource and
 * appends the text of each piece with code 0, emitting contentChanged() every time. The panel gets
 * its transcript from a SectionSource, which also decides whether the registered panel can be
 * reused. Loads are spawned and may outlive their controller, so they hold a QPointer and check it
 * after waiting, before they touch members. loading_ admits one load at a time per controller.
 */
#include "ai_summary.h"

#include "async.h"
#include "grpc_client.h"
#include "logging.h"
#include "markdown_text.h"
#include "note_export.h"
#include "notices.h"
#include "runtime.h"
#include "service_slot.h"
#include "settings.h"
#include "storage.h"
#include "ui_services.h"

#include <QJSEngine>
#include <QJsonObject>

namespace lingora {

namespace {

// The service held here is itself a callable, so install() replaces the whole way of opening a
// stream with one function.
ServiceSlot<AiSummarySource::Open>& sourceSlot() {
    static ServiceSlot<AiSummarySource::Open> slot([] {
        return std::make_unique<AiSummarySource::Open>([](QString body, QString toLang, int type) {
            return GrpcClient::instance().aiSummary(std::move(body), std::move(toLang), type);
        });
    });
    return slot;
}

// The panel controller of the process; Runtime::reset() drops it with the other services.
std::unique_ptr<AiWidgetController>& panelSlot() {
    // The flag adds the reset hook on the first access only; otherwise each call would add
    // another. The hook destroys the panel at once, whereas dispose() defers the deletion.
    static std::unique_ptr<AiWidgetController> panel;
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        Runtime::addResetHook([] { panel.reset(); });
    }
    return panel;
}

// Opens the stream, and returns it no sooner than minimumMs after the call.
QCoro::Task<std::unique_ptr<SummaryStream>> openAfter(QString body, QString lang, int type,
                                                      qint64 minimumMs) {
    Stopwatch watch;
    // The stopwatch starts before the request, so opening time counts towards the minimum. With
    // minimumMs = 300, an opening of 120 ms leaves 180 ms to wait, while one of 450 ms gives left
    // = -150 and no wait. An opening that throws skips the delay.
    auto opening = AiSummarySource::open(std::move(body), std::move(lang), type);
    auto stream = co_await opening;
    if (const qint64 left = minimumMs - watch.elapsedMs(); left > 0) co_await delay(left);
    co_return stream;
}

} // namespace

QCoro::Task<std::unique_ptr<SummaryStream>> AiSummarySource::open(QString noteBody, QString toLang,
                                                                  int type) {
    return sourceSlot().get()(std::move(noteBody), std::move(toLang), type);
}

void AiSummarySource::install(Open open) {
    sourceSlot().install(std::make_unique<Open>(std::move(open)));
}

// An unreadable setting falls back to the built-in Chinese, so the summary is still made. Only
// AppError is handled here; other exceptions reach the caller.
QString summaryLanguage() {
    try {
        return QString::fromStdString(Settings::storage().getTranslateLang().enname());
    } catch (const AppError& e) {
        qCWarning(lcNotes).noquote() << "stored target language unreadable:" << e.text();
        return QString::fromStdString(Storage::builtInChinese().enname());
    }
}

// A QObject that is an item model makes the source live; anything else is read as a list, and a
// value that is no list gives no sections. live_ is stored separately because model_ becomes null
// when the model is destroyed, and sameAs() must still tell such a source from a fixed one.
SectionSource::SectionSource(const QVariant& given) {
    if (auto* model = qobject_cast<QAbstractItemModel*>(given.value<QObject*>())) {
        model_ = model;
        live_ = true;
        return;
    }
    for (const QVariant& v : given.toList())
        fixed_ << Section::fromJson(QJsonObject::fromVariantMap(v.toMap()));
}

// A live source whose model has been destroyed ends up at fixed_, which is empty for it, so load()
// reports that there is nothing to summarise.
QList<Section> SectionSource::sections() const {
    if (!model_) return fixed_;
    const auto roles = model_->roleNames();
    // roleNames() maps numbers to names, so this is a reverse lookup; a role the model lacks
    // becomes -1.
    auto roleOf = [&](const char* name) { return roles.key(name, -1); };
    const int section = roleOf("section"), duration = roleOf("duration"), original = roleOf("original"),
              translation = roleOf("translation");
    QList<Section> out;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QModelIndex at = model_->index(row, 0);
        QVariantMap map{{QStringLiteral("section"), at.data(section)},
                        {QStringLiteral("duration"), at.data(duration)},
                        {QStringLiteral("original"), at.data(original)},
                        {QStringLiteral("translation"), at.data(translation)}};
        out << Section::fromJson(QJsonObject::fromVariantMap(map));
    }
    return out;
}

bool SectionSource::sameAs(const SectionSource& other) const {
    // The check of model_ matters when both models are gone: two null pointers would compare equal
    // and pass for the same transcript. A live source never equals a fixed one, even with equal
    // sections.
    if (live_ || other.live_) return live_ && other.live_ && model_ && model_ == other.model_;
    return fixed_ == other.fixed_;
}

// --- panel -------------------------------------------------------------------------------------

AiWidgetController::AiWidgetController(SectionSource sections, QObject* parent)
    : QObject(parent), sections_(std::move(sections)) {}

AiWidgetController* AiWidgetController::registered() {
    return panelSlot().get();
}

AiWidgetController* AiWidgetController::acquire(SectionSource sections) {
    // This refers to the unique_ptr itself, so when dispose() empties the slot, the test below
    // sees null and builds the replacement.
    auto& slot = panelSlot();
    // Another note's (or a finished session's) summary must not stand for these sections.
    if (slot && !slot->sections_.sameAs(sections)) dispose();
    if (!slot) {
        slot = std::make_unique<AiWidgetController>(std::move(sections));
        // An object without a parent that is returned to QML from an invokable would otherwise
        // belong to the JavaScript engine, which could collect it while the slot still owns it.
        QJSEngine::setObjectOwnership(slot.get(), QJSEngine::CppOwnership);
    }
    return slot.get();
}

void AiWidgetController::dispose() {
    // A load may still run on it, and QML may still hold it for this frame.
    if (auto* panel = panelSlot().release()) panel->deleteLater();
}

void AiWidgetController::setScrollY(double y) {
    // The comparison is relative, so leaving exactly 0 counts as a change however small the step.
    if (qFuzzyCompare(y, scrollY_)) return;
    scrollY_ = y;
    emit scrollYChanged();
}

// generated_ records the first showing, not a success: after a failed or empty load, showing the
// panel again does nothing, and a new attempt goes through loadAiSummary().
void AiWidgetController::shown() {
    if (generated_) return;
    generated_ = true;
    loadAiSummary();
}

void AiWidgetController::loadAiSummary() {
    if (loading_) return;
    spawn(load());
}

// Nothing suspends between the test of loading_ and setLoading(true), so two calls cannot both get
// past it.
QCoro::Task<void> AiWidgetController::load() {
    if (loading_) co_return;
    const QList<Section> sections = sections_.sections();
    if (sections.isEmpty()) {
        Runtime::notices().showToast(QStringLiteral("暂无内容可供总结"));
        co_return;
    }
    QPointer<AiWidgetController> self(this);
    // Cleared only once there are sections to send, so the toast for an empty transcript leaves an
    // earlier summary in place.
    content_.clear();
    emit contentChanged();
    setLoading(true);

    Note note;
    note.transcribe = encodeTranscript(sections);
    // The lambda captures nothing and takes its data as parameters, because a coroutine copies
    // parameters into its frame. Captures would stay in the temporary closure, which is gone
    // before the stream ends.
    auto reading = settle([](QPointer<AiWidgetController> self, QString body) -> QCoro::Task<void> {
        auto opening = openAfter(body, summaryLanguage(), type, minimumWaitMs);
        auto stream = co_await opening;
        for (;;) {
            auto next = stream->next();
            auto piece = co_await next;
            if (!piece || !self) break;
            // A piece with another code is logged and skipped; reading goes on, and later pieces
            // are still appended.
            if (piece->code() == 0) {
                self->content_ += QString::fromStdString(piece->content());
                emit self->contentChanged();
            } else {
                qCWarning(lcNotes).noquote()
                    << "AI Stream Error ->" << QString::fromStdString(piece->message());
            }
        }
    }(self, NoteExport::noteBody(note)));
    auto outcome = co_await reading;
    // Text that arrived before the failure is kept. The toast does not need the controller, so it
    // appears even if the panel has been disposed of meanwhile.
    if (outcome.error) {
        qCWarning(lcNotes).noquote() << "AI summary failed:" << outcome.errorText();
        Runtime::notices().showToast(QStringLiteral("网络请求失败，请稍后重试"));
    }
    if (self) self->setLoading(false);
}

void AiWidgetController::copyContent() {
    if (content_.isEmpty()) return;
    UiServices::clipboard().setText(MarkdownText::panelPlainText(content_));
    Runtime::notices().showToast(QStringLiteral("内容已复制"));
}

void AiWidgetController::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    emit loadingChanged();
}

AiWidgetController* AiSummaryPanels::acquire(const QVariant& sections) {
    return AiWidgetController::acquire(SectionSource(sections));
}

// --- page --------------------------------------------------------------------------------------

AiSummaryController::AiSummaryController(QObject* parent) : QObject(parent) {}

// QML calls this after setting the initial properties, so note_ is already filled; a load from the
// constructor would summarise an empty note.
void AiSummaryController::componentComplete() {
    started_ = true;
    spawn(load());
}

// Setting a note starts no load; one set after creation is used by the next regenerate().
void AiSummaryController::setNote(const QVariantMap& note) {
    if (note == note_) return;
    note_ = note;
    emit noteChanged();
}

QString AiSummaryController::plainContent() const {
    return MarkdownText::pagePlainText(content_);
}

void AiSummaryController::regenerate() {
    // Tested before clearing: otherwise a tap during a load would wipe the text received so far
    // while that load kept appending the rest.
    if (loading_) return;
    content_.clear();
    emit contentChanged();
    spawn(load());
}

QCoro::Task<void> AiSummaryController::load() {
    if (loading_) co_return;
    QPointer<AiSummaryController> self(this);
    loading_ = true;
    emit loadingChanged();
    Runtime::notices().showLoading(QStringLiteral("AI生成中，请稍候..."), loadingNoticeMs);
    const Note note = Note::fromJson(note_);
    qCInfo(lcNotes).noquote() << "loadAiSummary" << note.transcribe.value_or(QString());
    // Failures are only logged: the loading notice runs out and what arrived stays.
    auto reading = settle([](QPointer<AiSummaryController> self, QString body) -> QCoro::Task<void> {
        auto opening = openAfter(body, summaryLanguage(), type, minimumWaitMs);
        auto stream = co_await opening;
        for (;;) {
            auto next = stream->next();
            auto piece = co_await next;
            if (!piece || !self) break;
            if (piece->code() == 0) {
                // The first good piece takes the loading notice down, well before the stream ends.
                Runtime::notices().removeAll();
                self->content_ += QString::fromStdString(piece->content());
                emit self->contentChanged();
            } else {
                qCWarning(lcNotes).noquote()
                    << "content error ->" << QString::fromStdString(piece->message());
            }
        }
    }(self, NoteExport::noteBody(note)));
    auto outcome = co_await reading;
    if (outcome.error) qCWarning(lcNotes).noquote() << "AI summary failed:" << outcome.errorText();
    if (!self) co_return;
    qCInfo(lcNotes).noquote() << "content->" << content_;
    loading_ = false;
    emit loadingChanged();
}

void AiSummaryController::copy() {
    UiServices::clipboard().setText(plainContent());
    emit message(QStringLiteral("内容已复制到剪贴板"));
}

} // namespace lingora
