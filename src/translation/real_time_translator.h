// Decides when the text of a transcript segment is worth translating (sentence end, a pause by
// the speaker, text that has waited too long, the server's final result) and delivers each
// translation unless a newer request's translation for the same segment has already been delivered.
#pragma once

#include "clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace lingora {

class RealTimeTranslator {
  public:
    // (text, request time in ms since the epoch, end flag) → the translation.
    using TranslateCallback = std::function<QCoro::Task<QString>(QString, qint64, int)>;
    // (segment, translation, end flag).
    using ResultCallback = std::function<void(int, const QString&, int)>;
    // (segment, reason) for every flush that sends text; for logs and tests.
    using FlushObserver = std::function<void(int, const QString&)>;
    // How long a segment may rest before it is flushed, and how long text may wait at most.
    struct Timing {
        int pauseThresholdMs = 0;
        int maxBufferSeconds = 0;
    };
    // Asked at each use, so that timings changed while a session runs apply to its next text.
    using TimingFn = std::function<Timing()>;

    static const QStringList& sentenceEndings();

    RealTimeTranslator(TranslateCallback translate, ResultCallback result, TimingFn timing);
    ~RealTimeTranslator();
    RealTimeTranslator(const RealTimeTranslator&) = delete;
    RealTimeTranslator& operator=(const RealTimeTranslator&) = delete;

    // The newest full text of a segment; end = 1 when the server has finalised it.
    void addText(int segment, const QString& text, int end);
    // Stops every timer and forgets every segment; translations still in flight deliver nothing.
    void dispose();

    void setFlushObserver(FlushObserver observer) { observer_ = std::move(observer); }

    static QString removeAllWhitespace(const QString& text);

  private:
    struct State {
        TranslateCallback translate;
        ResultCallback result;
        TimingFn timing;
        std::map<int, QString> buffers;
        std::map<int, qint64> bufferStart; // ms since the epoch
        std::map<int, bool> pending;
        std::map<int, std::unique_ptr<Timer>> pauseTimers;
        // Requests are numbered per segment in the order they are made, and a result is delivered
        // only when its number is higher than the one applied. The time of day cannot order them:
        // two requests in one millisecond, or a clock set back, would lose the newer translation.
        std::map<int, quint64> requested;
        std::map<int, quint64> applied;
        bool disposed = false;
    };

    void restartPauseTimer(int segment);
    void checkSentence(int segment, const QString& text);
    void checkTimeout(int segment);
    void _flushBuffer(int segment, const QString& reason, int end = 0);
    static QCoro::Task<void> translateAndDeliver(std::shared_ptr<State> state, int segment, QString text,
                                                 qint64 requestMs, quint64 sequence, int end);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    FlushObserver observer_;
};

} // namespace lingora
