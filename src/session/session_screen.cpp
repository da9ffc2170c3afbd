/*
 * Joins a session's transcript, note and scrolling into one object for the screen to bind to.
 * Responses and status changes arrive over the event bus once listenToStream() has run: status
 * changes are handled here, responses go to the derived class, which can pass them on through
 * show(). Signals of the transcript and the scrolling are relayed as the screen's own. Delayed
 * callbacks and coroutines watch alive_, which retire() drops, while closeTranscript() ends the
 * stream and leaves alive_ in place.
 */
#include "session_screen.h"

#include "app_global.h"
#include "apple_translation.h"
#include "async.h"
#include "dialogs.h"
#include "notices.h"
#include "runtime.h"
#include "screen_call.h"
#include "services.h"
#include "session_hold.h"
#include "settings.h"
#include "stream_events.h"
#include "time_util.h"

#include <QRandomGenerator>

namespace lingora {

// Members initialise in the order of their declaration: transcript_ and persistence_ copy settings
// before settings_ moves from it, so settings_ has to stay declared after them. The lambda reads
// recordDuration_, which is set later than transcript_, so the transcript must not call it while
// it is being constructed.
SessionScreen::SessionScreen(SessionTranscript::TranslateFn translate, SessionTranscript::SettingsFn settings,
                             SessionTranscript::Options textOptions, SessionPersistence::Options saveOptions,
                             std::function<void()> leave)
    : transcript_(
          std::move(translate), settings, [this] { return recordDuration_; }, textOptions),
      persistence_(settings, saveOptions), startTimeMs_(Runtime::clock().nowMs()),
      settings_(std::move(settings)), leave_(std::move(leave)) {
    connect(&transcript_, &SessionTranscript::sectionTextChanged, this, &SessionScreen::sectionTextChanged);
    connect(&transcript_, &SessionTranscript::translationDelivered, this,
            &SessionScreen::translationDelivered);
    connect(&transcript_, &SessionTranscript::sectionOpened, this, &SessionScreen::sectionOpened);
    connect(&scroll_, &TranscriptScroll::showToBottomChanged, this, &SessionScreen::bottomButtonChanged);
    connect(&scroll_, &TranscriptScroll::scrollToBottomRequested, this,
            &SessionScreen::scrollToBottomRequested);
}

SessionScreen::~SessionScreen() {
    // Runs again after the derived destructor's own call, for a variant that did not make it.
    retire();
}

void SessionScreen::retire() {
    // alive_ is empty on a second call, so this guard is what makes repeating retire() possible.
    // dispose() below has no such guard and has to bear several calls, as closeTranscript() makes
    // one too.
    if (alive_) {
        *alive_ = false;
        alive_.reset();
    }
    transcript_.dispose();
}

void SessionScreen::analytics(const QString& name, const QVariantMap& params) {
    Runtime::analytics().addEvent(name, params);
}

void SessionScreen::later(qint64 ms, std::function<void()> fn) {
    std::weak_ptr<bool> weak = alive_;
    // The scheduled job itself is not cancelled; it finds the weak reference expired and does
    // nothing. So fn may use the screen freely.
    Runtime::clock().schedule(ms, [weak, fn = std::move(fn)] {
        if (weak.lock()) fn();
    });
}

void SessionScreen::drawSessionId() {
    // The upper bound is exclusive, so the last part runs from 1000 to 9999 and has four digits:
    // record 7, start 5000 and draw 4821 give "7-5000-4821".
    sessionId_ = QStringLiteral("%1-%2-%3")
                     .arg(settings_().deviceRecordId())
                     .arg(startTimeMs_)
                     .arg(QRandomGenerator::global()->bounded(1000, 10000));
}

void SessionScreen::loadLanguages() {
    // Loading comes first, so that both the variant and the properties bound to appBarChanged read
    // the new values.
    transcript_.languages().load();
    languagesLoaded();
    emit appBarChanged();
}

void SessionScreen::countSecond() {
    // Counts calls, not elapsed clock time, so seconds in which nobody calls are left out. The
    // transcript reads the same number through its lambda.
    ++recordDuration_;
    emit recordDurationChanged();
}

// --- the recognition stream ----------------------------------------------------------------------

void SessionScreen::listenToStream() {
    // The subscriptions are kept as members so that closeTranscript() can cancel them.
    responseSub_ = Runtime::bus().on<ResponseStreamEvent>(
        [this](const ResponseStreamEvent& e) { onResponse(e.response); });
    statusSub_ = Runtime::bus().on<AudioStreamStatusEvent>(
        [this](const AudioStreamStatusEvent& e) { onStreamStatus(e.state); });
}

void SessionScreen::onStreamStatus(ConnectionState state) {
    // Sent for every status, since the connected, endpoint and transport properties all hang on
    // this one signal.
    emit connectionChanged();
    // A line that went down ends the open section: what follows is said after the gap.
    if (state != ConnectionState::Ready && state != ConnectionState::Connecting) sectionAdd();
}

void SessionScreen::reportFirstRecognition() {
    // Whole seconds, rounded down: 2900 ms is reported as 2.
    analytics(QStringLiteral("transcribe_firstRec"),
              {{QStringLiteral("sec"), (Runtime::clock().nowMs() - startTimeMs_) / 1000}});
    // Clears every notice on show, not only the one about waiting.
    Runtime::notices().removeAll();
}

void SessionScreen::show(const voxilo::TextResponse& r) {
    // The text goes in before the list is asked to follow it.
    transcript_.accept(r);
    scroll_.follow();
}

void SessionScreen::closeTranscript() {
    transcript_.dispose();
    responseSub_.cancel();
    statusSub_.cancel();
    scroll_.cancel();
}

// --- leaving -------------------------------------------------------------------------------------

void SessionScreen::back() {
    // Spawned because the screen's call cannot wait for the dialog; the bool result is dropped
    // here.
    spawn(requestExit());
}

QCoro::Task<bool> SessionScreen::requestExit() {
    std::weak_ptr<bool> alive = alive_;
    auto ask = session_hold::confirmLeave();
    const bool leaving = co_await ask;
    // The screen may have gone while the dialog was open, and leave() would then read a member
    // that no longer exists.
    if (alive.expired() || !leaving) co_return false;
    leave();
    co_return true;
}

// --- what the screen binds to and calls ----------------------------------------------------------

bool SessionScreen::translateEnabled() const {
    return settings_().translateEnabled();
}

QString SessionScreen::formatDuration(int seconds) const {
    return TimeUtil::formatDuration(seconds);
}

void SessionScreen::toggleFloating() {
    screenCall("the subtitle window", [&] {
        analytics(QStringLiteral("click_floating"));
        AppleTranslation::instance().startPip();
    });
}

void SessionScreen::showTranscribePicker() {
    spawn(pickLanguages());
}

QCoro::Task<void> SessionScreen::pickLanguages() {
    std::weak_ptr<bool> alive = alive_;
    analytics(QStringLiteral("click_mic_setting"));
    // Taken as a copy before the dialog opens, because loadLanguages() below overwrites the
    // languages.
    const QString before = languages().transcribeCode();
    auto picker =
        Dialogs::instance().open(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), true}});
    co_await picker;
    // A session closed while the picker was open must not load languages or react to a change any
    // more.
    if (alive.expired() || closed_) co_return;
    // Reloads after every visit to the picker, as the engine, the target or the translate switch
    // may have changed alone; the hook below runs only when the spoken language's code differs.
    loadLanguages();
    if (languages().transcribeCode() != before) onSpokenLanguageChanged();
}

} // namespace lingora
