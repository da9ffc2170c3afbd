// The text side of a session: the sections (the last one open), the section counter and the rule
// that opens a new section, the list model a screen shows, the real-time translator and the
// delivery of its translations, and the push of the newest sections to the floating subtitles.
// Recognised text enters as TextResponses, from the recognition stream or from any other source.
#pragma once

#include "real_time_translator.h"
#include "throttler.h"
#include "transcript_model.h"

#include "language.pb.h"
#include "voxilo.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

struct AppGlobal;

// The languages and engine a session runs with, as the settings hold them.
struct SessionLanguages {
    language::Language transcribe; // spoken
    language::Language source;     // what translations are from (the spoken language)
    language::Language target;
    QString engineName;

    // Each setting that is present replaces the current value.
    void load();
    QString transcribeCode() const { return QString::fromStdString(transcribe.transcribecode()); }
};

class SessionTranscript : public QObject {
    Q_OBJECT

  public:
    // (text, source code, target code, end) → translation; nothing for no text.
    using TranslateFn = std::function<QCoro::Task<std::optional<QString>>(QString, QString, QString, int)>;
    // The settings as they are now: the translate switch and the translator's timings.
    using SettingsFn = std::function<const AppGlobal&()>;

    struct Options {
        // Repaints of the open section's text are throttled to one per interval; 0 shows every
        // change at once.
        qint64 textThrottleMs = 500;
    };

    // elapsedSeconds: the session's recorded seconds now (the time stamp of a section it opens).
    SessionTranscript(TranslateFn translate, SettingsFn settings, std::function<int()> elapsedSeconds,
                      Options options);
    SessionTranscript(TranslateFn translate, SettingsFn settings, std::function<int()> elapsedSeconds)
        : SessionTranscript(std::move(translate), std::move(settings), std::move(elapsedSeconds), Options{}) {
    }
    ~SessionTranscript() override;

    TranscriptModel* model() { return &model_; }
    const QList<Section>& sections() const { return model_.sections(); }
    int sectionCounter() const { return sectionCounter_; }
    SessionLanguages& languages() { return languages_; }
    const SessionLanguages& languages() const { return languages_; }

    // A new transcript: one empty open section.
    void startNew();
    // A continued note's transcript (its stored JSON text) followed by a new open section. A text
    // that cannot be read is kept whole as the original of a first section, so that the next save
    // does not write over it.
    void restore(const QString& storedTranscript, qint64 noteId);
    // Creates the translator; translations are asked for from now on.
    void startTranslator();
    // One recognised text: it replaces the open section's original, goes to the subtitles and the
    // translator, and a final one (end = 1) opens a new section.
    void accept(const voxilo::TextResponse& response);
    // Opens a new section unless the open one is still empty.
    void sectionAdd();
    // A translation replaced by the user (the AI polish), shown at once.
    void setTranslation(int row, const QString& text);
    // The sections as a note stores them; dropBlankLast leaves out an open section without text.
    QList<Section> forSaving(bool dropBlankLast) const;
    // Stops the translator and the throttled repaint; nothing is delivered afterwards.
    void dispose();

  signals:
    // Unthrottled: the open section's text was replaced / a section's translation delivered.
    void sectionTextChanged(int index);
    void translationDelivered(int index, int end);
    void sectionOpened(int index);

  private:
    QCoro::Task<QString> translateText(QString text, qint64 requestedAtMs, int end);
    void onTranslation(int index, const QString& translation, int end);
    void pushSubtitles();
    Section newSection(bool audioStart) const;

    TranslateFn translate_;
    SettingsFn settings_;
    std::function<int()> elapsedSeconds_;
    Options options_;
    SessionLanguages languages_;
    TranscriptModel model_;
    int sectionCounter_ = 1;
    Throttler2 textThrottler_;
    std::unique_ptr<RealTimeTranslator> translator_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
