// What every session screen shows and offers alike, whatever feeds its transcript (the microphone,
// the system's sound, the screen's text): the sections and the elapsed time, the connection and its
// latency, the languages and engine in the title, the scrolling, the text style, the picker, the
// subtitle window and leaving. It owns the transcript and the note (a screen session gives their
// options); the variant below adds its capture, its supervision and its order of start and stop.
#pragma once

#include "event_bus.h"
#include "events.h"
#include "session_persistence.h"
#include "session_transcript.h"
#include "text_style.h"
#include "transcript_scroll.h"

#include "voxilo.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace lingora {

class SessionScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(lingora::TranscriptModel* sections READ sectionsModel CONSTANT)
    Q_PROPERTY(int recordDuration READ recordDuration NOTIFY recordDurationChanged)
    Q_PROPERTY(QString recordDurationText READ recordDurationText NOTIFY recordDurationChanged)
    Q_PROPERTY(int latencyMs READ latencyMs NOTIFY latencyChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectionChanged)
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY connectionChanged)
    Q_PROPERTY(QString transportName READ transportName NOTIFY connectionChanged)
    Q_PROPERTY(QString transcribeLangName READ transcribeLangName NOTIFY appBarChanged)
    Q_PROPERTY(QString translateLangName READ translateLangName NOTIFY appBarChanged)
    Q_PROPERTY(QString engineName READ engineName NOTIFY appBarChanged)
    Q_PROPERTY(bool translateEnabled READ translateEnabled NOTIFY appBarChanged)
    Q_PROPERTY(QString transcribeLanguage READ transcribeLanguage NOTIFY appBarChanged)
    Q_PROPERTY(QString targetLanguage READ targetLanguage NOTIFY appBarChanged)
    Q_PROPERTY(bool showToBottom READ showToBottom NOTIFY bottomButtonChanged)
    Q_PROPERTY(lingora::TextStyle* textStyle READ textStyle CONSTANT)

  public:
    ~SessionScreen() override;

    // The screen's life: start-up when it is shown, ready once it is built, closing when it goes.
    virtual QCoro::Task<void> onInit() = 0;
    virtual void onReady() = 0;
    virtual QCoro::Task<void> onClose() = 0;

    // The back control: asks before leaving; true when the screen was left.
    QCoro::Task<bool> requestExit();
    Q_INVOKABLE void back();
    // The list's scrolling: every position change, and the user's drag starting and ending.
    Q_INVOKABLE void onScroll(double position, double maxExtent) { scroll_.onScroll(position, maxExtent); }
    Q_INVOKABLE void setUserScrolling(bool scrolling) { scroll_.setUserScrolling(scrolling); }
    // The "到底部" chip: scrolls even when automatic scrolling is off.
    Q_INVOKABLE void scrollToBottom(bool force) { scroll_.scrollToBottom(force); }
    // The language and engine picker in session mode; the variant hears when the spoken language
    // changed.
    Q_INVOKABLE void showTranscribePicker();
    // "悬浮字幕": opens the subtitle window, or closes it when it is open.
    Q_INVOKABLE void toggleFloating();
    Q_INVOKABLE QString formatDuration(int seconds) const;
    Q_INVOKABLE void recordEvent(const QString& name) { analytics(name); }

    // Opens a new section unless the open one is still empty.
    void sectionAdd() { transcript_.sectionAdd(); }

    TranscriptModel* sectionsModel() { return transcript_.model(); }
    const QList<Section>& sections() const { return transcript_.sections(); }
    int sectionCounter() const { return transcript_.sectionCounter(); }
    const Note& note() const { return persistence_.note(); }
    int recordDuration() const { return recordDuration_; }
    QString recordDurationText() const { return formatDuration(recordDuration_); }
    const QString& sessionId() const { return sessionId_; }
    virtual int latencyMs() const = 0;
    virtual bool connected() const = 0;
    virtual QString endpoint() const = 0;
    virtual QString transportName() const = 0;
    const SessionLanguages& languages() const { return transcript_.languages(); }
    QString transcribeLangName() const { return QString::fromStdString(languages().transcribe.cnname()); }
    QString translateLangName() const { return QString::fromStdString(languages().target.cnname()); }
    QString engineName() const { return languages().engineName; }
    bool translateEnabled() const;
    QString transcribeLanguage() const { return QString::fromStdString(languages().transcribe.bcp47()); }
    QString targetLanguage() const { return QString::fromStdString(languages().target.bcp47()); }
    bool showToBottom() const { return scroll_.showToBottom(); }
    bool autoScroll() const { return scroll_.autoScroll(); }
    // The transcript's fonts; the font dialog's changes apply at once, its "记住设置" stores them.
    TextStyle* textStyle() { return &textStyle_; }

  signals:
    void appBarChanged();
    void recordDurationChanged();
    void latencyChanged();
    void connectionChanged();
    void bottomButtonChanged();
    // The list should scroll to its end (force: also when automatic scrolling is off).
    void scrollToBottomRequested(bool force);
    // Unthrottled: the open section's text was replaced / a section's translation delivered.
    void sectionTextChanged(int index);
    void translationDelivered(int index, int end);
    void sectionOpened(int index);
    // After a save, with the note's id.
    void saved(qint64 noteId);

  protected:
    // settings: the settings as they are now (this device's record, the translate switch, and what
    // the transcript and the note read); leave: leaves the session's screen (after the user
    // confirmed, or after the final save).
    SessionScreen(SessionTranscript::TranslateFn translate, SessionTranscript::SettingsFn settings,
                  SessionTranscript::Options textOptions, SessionPersistence::Options saveOptions,
                  std::function<void()> leave);

    void analytics(const QString& name, const QVariantMap& params = {});
    // Runs fn after ms on the runtime clock unless the screen has gone.
    void later(qint64 ms, std::function<void()> fn);
    void leave() {
        if (leave_) leave_();
    }
    // The session's id: this device, the moment the screen opened and a random part.
    void drawSessionId();
    // The languages and engine from the settings; the variant hears of them, then the title.
    void loadLanguages();
    // One more recorded second.
    void countSecond();
    // From now on the recognition stream's responses and status reach this session.
    void listenToStream();
    // The first recognised text: its delay since the screen opened, and the waiting notice gone.
    void reportFirstRecognition();
    // Recognised text into the transcript; the list follows it.
    void show(const voxilo::TextResponse& r);
    // Nothing is delivered, followed or listened to any more.
    void closeTranscript();
    // Ends everything that may call back into the screen; the variant's destructor calls it first.
    void retire();

    // One response of the recognition stream (listenToStream).
    virtual void onResponse(const voxilo::TextResponse& r) = 0;
    // The languages were (re)loaded from the settings.
    virtual void languagesLoaded() {}
    // The picker changed the spoken language.
    virtual void onSpokenLanguageChanged() {}

    SessionTranscript transcript_;
    SessionPersistence persistence_;
    TranscriptScroll scroll_;
    TextStyle textStyle_;
    int recordDuration_ = 0;
    qint64 startTimeMs_;
    bool screenBuilt_ = false;
    bool closed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  private:
    void onStreamStatus(ConnectionState state);
    QCoro::Task<void> pickLanguages();

    SessionTranscript::SettingsFn settings_;
    std::function<void()> leave_;
    QString sessionId_;
    Subscription responseSub_, statusSub_;
};

} // namespace lingora
