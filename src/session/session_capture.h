// The audio side of a session: the source it captures from, the chunk pump that hands every chunk
// in order to the recognition stream (with the 3 s catch-up after a reconnection) and then to the
// recording file, and the recording file with the length the stored note accounts for.
#pragma once

#include "audio_recorder.h"
#include "catch_up_replay.h"
#include "recording_sink.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <memory>

namespace lingora {

class AudioStreamingClient;

class SessionCapture : public QObject {
    Q_OBJECT

  public:
    // source: anything that delivers 16 kHz mono PCM16 as an AudioRecorder does (the microphone or
    // system-audio recorder, a file, a screen-capture service's stream). fileMode: Append continues a
    // note's recording, Overwrite starts every file afresh.
    explicit SessionCapture(std::unique_ptr<AudioRecorder> source,
                            RecordingSink::Mode fileMode = RecordingSink::Mode::Append);
    ~SessionCapture() override;

    AudioRecorder* source() const { return source_.get(); }

    // Where chunks are sent; without a client (or while it is not connected) they are only kept and
    // recorded.
    void setClient(std::shared_ptr<AudioStreamingClient> client) { client_ = std::move(client); }
    void setSessionId(const QString& id) { sessionId_ = id; }
    // The spoken language's transcribe code, sent with every chunk.
    void setLanguageCode(const QString& code) { languageCode_ = code; }

    // Opens the recording file: existingName (a continued note's) when not blank, else a new
    // "audio_<ms>.pcm". A file that cannot be opened is said once; the session goes on without it.
    void openFile(const QString& existingName = QString());
    // Starts the source; from now on its chunks run through the pump. Throws AppError with the
    // reason in the user's terms when the capture cannot start.
    QCoro::Task<void> start(RecordConfig config);
    // Pauses the source and forgets the catch-up audio: what was said before a pause is never
    // replayed after it.
    void pause();
    void resume();
    // Stops the source and waits until every chunk captured before has been sent and written.
    QCoro::Task<void> stop();
    // A fresh sliding window and catch-up state (a new recording start).
    void resetWindow() { replay_ = CatchUpReplay(); }
    void clearWindow() { replay_.window().clearBuffer(); }
    // Ends the capture for good: stops and releases the source, writes out and closes the file.
    QCoro::Task<void> shutdown();

    void closeFile();
    // The recording file's length on disk now (what a save started now accounts for).
    qint64 recordedFileBytes();
    // A save that measured audioBytes has been stored.
    void markSaved(qint64 audioBytes) { savedAudioBytes_ = audioBytes; }
    // Leaving without saving: cuts the recording back to what the stored note accounts for, or
    // removes it when no note was ever stored (noteStored false and nothing saved).
    void discardUnsavedAudio(bool noteStored);

    const QString& audioFileName() const { return audioFileName_; }
    bool fileFailed() const { return fileFailed_; }
    // Bytes of audio that went through the pump so far (for tools and tests).
    qint64 bytesRecorded() const { return bytesRecorded_; }
    bool pumping() const { return pumping_; }
    const CatchUpReplay& replay() const { return replay_; }

  private:
    void onChunk(const QByteArray& pcm);
    QCoro::Task<void> pumpChunks();
    void writeRecording(const QByteArray& pcm);

    std::unique_ptr<AudioRecorder> source_;
    RecordingSink::Mode fileMode_;
    std::shared_ptr<AudioStreamingClient> client_;
    QString sessionId_;
    QString languageCode_;
    std::unique_ptr<RecordingSink> fileSink_;
    bool fileFailed_ = false;
    QString audioFileName_;
    QString recordingPath_;
    // The recording's length when the note was last stored (or when the session opened the file).
    qint64 savedAudioBytes_ = 0;
    CatchUpReplay replay_;
    std::deque<QByteArray> chunkQueue_;
    bool pumping_ = false;
    qint64 bytesRecorded_ = 0;
    QMetaObject::Connection chunkConnection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
