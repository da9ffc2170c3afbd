/*
 * Keeps the newest text of each segment and sends it for translation when one of several triggers
 * fires. addText stores the text, restarts the segment's pause timer and checks the immediate
 * triggers; all of them end in _flushBuffer, which numbers the request and spawns
 * translateAndDeliver. That coroutine shares the State, so it may finish after the translator is
 * destroyed and then sees the disposed flag. After dispose() new text is ignored.
 */
#include "real_time_translator.h"

#include "async.h"
#include "logging.h"
#include "runtime.h"

#include <QRegularExpression>

namespace lingora {

const QStringList& RealTimeTranslator::sentenceEndings() {
    static const QStringList endings = {QStringLiteral("."),  QStringLiteral("。"), QStringLiteral("?"),
                                        QStringLiteral("？"), QStringLiteral("!"),  QStringLiteral("！"),
                                        QStringLiteral(";"),  QStringLiteral("；"), QStringLiteral(":"),
                                        QStringLiteral("："), QStringLiteral("…"),  QStringLiteral("..."),
                                        QStringLiteral("——"), QStringLiteral("--"), QStringLiteral("—")};
    return endings;
}

RealTimeTranslator::RealTimeTranslator(TranslateCallback translate, ResultCallback result, TimingFn timing) {
    state_->translate = std::move(translate);
    state_->result = std::move(result);
    state_->timing = std::move(timing);
}

RealTimeTranslator::~RealTimeTranslator() {
    // The timer callbacks capture this, so they must be cancelled here; the State itself may live
    // on in running translations.
    dispose();
}

QString RealTimeTranslator::removeAllWhitespace(const QString& text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString out = text;
    return out.remove(whitespace);
}

void RealTimeTranslator::addText(int segment, const QString& text, int end) {
    auto& s = *state_;
    if (s.disposed) return;
    const auto buffer = s.buffers.find(segment);
    // The waiting time counts from the moment a segment first has text, so this is tested before
    // the new text is stored.
    if (buffer == s.buffers.end() || buffer->second.isEmpty())
        s.bufferStart[segment] = Runtime::clock().nowMs();
    const QString previous = buffer == s.buffers.end() ? QString() : buffer->second;
    // An update that differs only in whitespace, such as "a b" after "ab", is dropped and leaves
    // the pause timer running. A final text goes on even if unchanged, because its result has to
    // carry the end flag.
    if (removeAllWhitespace(previous) == removeAllWhitespace(text) && end != 1) return;
    s.buffers[segment] = text;
    s.pending[segment] = true;
    restartPauseTimer(segment);
    if (end == 1) {
        _flushBuffer(segment, QStringLiteral("End"), 1);
    } else {
        // The order matters: a sentence flush clears the pending mark, so the timeout check that
        // follows does not send the same text twice.
        checkSentence(segment, text);
        checkTimeout(segment);
    }
}

void RealTimeTranslator::restartPauseTimer(int segment) {
    auto& timer = state_->pauseTimers[segment];
    if (!timer) timer = std::make_unique<Timer>();
    // The thresholds are read at each restart. This flush has end 0, which cancels the timer but
    // does not destroy it while its own callback is running.
    timer->startOnce(state_->timing().pauseThresholdMs, [this, segment] {
        const auto pending = state_->pending.find(segment);
        if (pending != state_->pending.end() && pending->second)
            _flushBuffer(segment, QStringLiteral("Pause"));
    });
}

void RealTimeTranslator::checkSentence(int segment, const QString& text) {
    for (const auto& mark : sentenceEndings()) {
        // Text ending in "..." already matches the single "." first, and the reason names only the
        // last character: "Wait..." gives "Sentence .".
        if (text.endsWith(mark)) {
            _flushBuffer(segment, QStringLiteral("Sentence ") + text.right(1));
            return;
        }
    }
}

void RealTimeTranslator::checkTimeout(int segment) {
    auto& s = *state_;
    const auto start = s.bufferStart.find(segment);
    const auto pending = s.pending.find(segment);
    if (start == s.bufferStart.end() || pending == s.pending.end() || !pending->second) return;
    // Evaluated only when text arrives; there is no timer behind it. With a limit of 5 seconds and
    // a start at 10000, a text at 15000 has waited 5000 ms and is flushed.
    const qint64 elapsed = Runtime::clock().nowMs() - start->second;
    if (elapsed >= qint64(s.timing().maxBufferSeconds) * 1000)
        _flushBuffer(segment, QStringLiteral("Timeout %1ms").arg(elapsed));
}

void RealTimeTranslator::_flushBuffer(int segment, const QString& reason, int end) {
    auto& s = *state_;
    const auto buffer = s.buffers.find(segment);
    if (buffer == s.buffers.end() || buffer->second.isEmpty()) return;
    // Copied because the final branch erases the entry that the iterator points to.
    const QString text = buffer->second;
    const qint64 now = Runtime::clock().nowMs();
    if (end == 1) {
        // A finalised segment keeps only its request numbers (a late result must still lose to a
        // newer one); the rest goes, so that a session of thousands of sections keeps little state.
        s.buffers.erase(buffer);
        s.bufferStart.erase(segment);
        s.pauseTimers.erase(segment);
        s.pending.erase(segment);
    } else {
        if (auto timer = s.pauseTimers.find(segment); timer != s.pauseTimers.end() && timer->second)
            timer->second->cancel();
        // The text itself stays in the buffer, so addText can still recognise a repeat of what was
        // just sent.
        s.pending[segment] = false;
    }
    qCDebug(lcSession) << "Flush segment" << segment << reason;
    if (observer_) observer_(segment, reason);
    // Numbers start at 1 while a missing applied entry reads as 0, so a segment's first result is
    // accepted.
    const quint64 sequence = ++s.requested[segment];
    spawn(translateAndDeliver(state_, segment, text, now, sequence, end));
}

QCoro::Task<void> RealTimeTranslator::translateAndDeliver(std::shared_ptr<State> state, int segment,
                                                          QString text, qint64 requestMs, quint64 sequence,
                                                          int end) {
    // The function is static and owns its arguments, so nothing here depends on the translator
    // still existing.
    auto call = settle(state->translate(text, requestMs, end));
    const auto out = co_await call;
    if (state->disposed) co_return;
    if (out.error) {
        // A failure leaves the applied number alone, so an earlier request still in flight can
        // deliver its result.
        qCWarning(lcSession).noquote() << "Translation error for segment" << segment << out.errorText();
        co_return;
    }
    auto& applied = state->applied[segment];
    // If request 2 answers first, applied becomes 2; the later answer to request 1 finds 2 >= 1
    // and is dropped.
    if (applied >= sequence) {
        qCDebug(lcSession) << "Dropped an outdated translation for segment" << segment;
        co_return;
    }
    // Recorded before the callback, which might call dispose() and clear the map this reference
    // points into.
    applied = sequence;
    state->result(segment, *out.value, end);
}

void RealTimeTranslator::dispose() {
    auto& s = *state_;
    // Set first and never reset. It stops addText and late results alike, and a second call, as
    // from the destructor, finds nothing left to do.
    s.disposed = true;
    s.buffers.clear();
    for (auto& [_, timer] : s.pauseTimers)
        if (timer) timer->cancel();
    s.pauseTimers.clear();
    s.bufferStart.clear();
    s.pending.clear();
    s.requested.clear();
    s.applied.clear();
}

} // namespace lingora
