// Audio capture as a session sees it: 16 kHz mono 16-bit PCM in chunks, a recorder state, and a
// level reading every 200 ms. Every signal is emitted on the event loop.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace lingora {

enum class RecorderState { stop, record, pause };
const char* recorderStateName(RecorderState state);

struct RecordConfig {
    int sampleRate = 16000;
    int channels = 1;
    int bitRate = 128000;
    bool autoGain = true;
    bool echoCancel = true;
    bool noiseSuppress = true;
    // The monitor of the default output (what the machine plays) instead of the default input.
    bool recordSystemAudio = false;
};

class AudioRecorder : public QObject {
    Q_OBJECT

  public:
    // 96 ms of 16 kHz 16-bit mono: three whole QUIC pieces of 512 samples, so that no chunk leaves a
    // short piece whose ADPCM frame would be mostly the block's poorly quantised start.
    static constexpr int chunkMs = 96;
    static constexpr qsizetype chunkBytes = 3072;
    static constexpr qint64 amplitudeIntervalMs = 200;

    ~AudioRecorder() override = default;

    // Starts capturing; chunks follow as they are captured. Throws AppError whose text names the
    // reason in the user's terms (no input device, access refused, device busy, bad file) when the
    // capture cannot be opened.
    virtual QCoro::Task<void> startStream(RecordConfig config) = 0;
    // Capture halts (nothing is emitted) until resume(); both are no-ops in the wrong state.
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends capture; chunks already captured have been emitted when this completes.
    virtual QCoro::Task<void> stop() = 0;
    // Releases the device; the recorder emits nothing afterwards.
    virtual void dispose() = 0;

    RecorderState state() const { return state_; }

    // Called by the consumer after it has handled a chunk. Sources that may run ahead of real time
    // (a file played "as fast as the stream takes it") wait for this before the next chunk.
    virtual void chunkConsumed() {}

  signals:
    void chunk(const QByteArray& pcm);
    void stateChanged(lingora::RecorderState state);
    // Level of the last 200 ms in dBFS (0 = full scale, about -160 for digital silence).
    void amplitude(double db);
    // The source has no more audio (end of a file); the state is stop afterwards.
    void inputEnded();
    // Capture failed after it had started (device removed, server gone); the state is stop afterwards.
    void failed(const QString& reason);

  protected:
    void setState(RecorderState state) {
        if (state == state_) return;
        state_ = state;
        emit stateChanged(state);
    }

  private:
    RecorderState state_ = RecorderState::stop;
};

// dBFS of 16-bit little-endian PCM (RMS), -160 for silence or no samples.
double levelDb(const QByteArray& pcm);

// The WAV file this process's sessions take their audio from instead of a device
// (LINGORA_AUDIO_FILE); empty when they capture.
QString audioInputFile();

// The recorder for this process: a WAV file played at real-time pace when LINGORA_AUDIO_FILE is
// set, else the system's audio server (microphone, or system audio with RecordConfig).
std::unique_ptr<AudioRecorder> makeAudioRecorder();

} // namespace lingora
