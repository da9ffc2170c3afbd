/*
 * Measures the level of captured PCM and picks the audio source for the process. LevelMeter
 * gathers chunks of any size into a sliding window and passes it to levelDb() whenever a window's
 * worth of new audio has arrived.
 */
#include "audio_recorder.h"

#include "level_meter.h"
#include "pulse_recorder.h"
#include "wav_file_recorder.h"

#include <QtEndian>

#include <cmath>

namespace lingora {

const char* recorderStateName(RecorderState state) {
    switch (state) {
    case RecorderState::stop:
        return "stop";
    case RecorderState::record:
        return "record";
    case RecorderState::pause:
        return "pause";
    }
    return "unknown";
}

double levelDb(const QByteArray& pcm) {
    constexpr double silenceDb = -160.0;
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0) return silenceDb;
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        // Dividing by 32768 maps full scale to 1.0, so a constant 16384 has an RMS of 0.5 and
        // reads about -6 dB.
        const double s = qFromLittleEndian<qint16>(pcm.constData() + 2 * i) / 32768.0;
        sum += s * s;
    }
    const double rms = std::sqrt(sum / double(samples));
    // The logarithm of zero is not finite, so digital silence takes the floor value directly.
    return rms > 0 ? std::max(silenceDb, 20.0 * std::log10(rms)) : silenceDb;
}

std::optional<double> LevelMeter::add(const QByteArray& pcm) {
    window_.append(pcm);
    if (window_.size() > windowBytes) window_.remove(0, window_.size() - windowBytes);
    sinceReading_ += pcm.size();
    if (sinceReading_ < windowBytes) return std::nullopt;
    // The remainder carries over to keep the cadence: after one and a half windows there is one
    // reading, and half a window already counts towards the next.
    sinceReading_ %= windowBytes;
    return levelDb(window_);
}

void LevelMeter::reset() {
    window_.clear();
    sinceReading_ = 0;
}

QString audioInputFile() {
    return qEnvironmentVariable("LINGORA_AUDIO_FILE");
}

std::unique_ptr<AudioRecorder> makeAudioRecorder() {
    const QString file = audioInputFile();
    if (!file.isEmpty()) return std::make_unique<WavFileRecorder>(file, WavFileRecorder::Pace::realTime);
    return std::make_unique<PulseRecorder>();
}

} // namespace lingora
