// A recorder for tests of what consumes audio: state changes on demand, chunks fed by the test.
#pragma once

#include "app_error.h"
#include "audio_recorder.h"

#include <optional>

namespace lingora::test {

// No Q_OBJECT: it adds no signal of its own, and a header-only class would have no moc output.
class FakeRecorder final : public AudioRecorder {
  public:
    QCoro::Task<void> startStream(RecordConfig config) override {
        ++starts;
        lastConfig = config;
        if (startError) throw AppError(*startError);
        setState(RecorderState::record);
        co_return;
    }
    void pause() override {
        ++pauses;
        if (state() == RecorderState::record) setState(RecorderState::pause);
    }
    void resume() override {
        ++resumes;
        if (state() == RecorderState::pause) setState(RecorderState::record);
    }
    QCoro::Task<void> stop() override {
        ++stops;
        setState(RecorderState::stop);
        co_return;
    }
    void dispose() override {
        ++disposes;
        setState(RecorderState::stop);
    }
    void chunkConsumed() override { ++consumed; }

    void feed(const QByteArray& pcm) { emit chunk(pcm); }
    void emitAmplitude(double db) { emit amplitude(db); }
    void endInput() {
        setState(RecorderState::stop);
        emit inputEnded();
    }
    void fail(const QString& reason) {
        setState(RecorderState::stop);
        emit failed(reason);
    }

    // When set, startStream throws this text.
    std::optional<QString> startError;
    RecordConfig lastConfig;
    int starts = 0;
    int pauses = 0;
    int resumes = 0;
    int stops = 0;
    int disposes = 0;
    int consumed = 0;
};

} // namespace lingora::test
