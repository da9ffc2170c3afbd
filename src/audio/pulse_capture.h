// The libpulse side of PulseRecorder: a threaded main loop with the capture stream (and, for echo
// cancellation, a second stream on what the machine plays). Everything here runs on the main
// loop's own thread except the public methods, which the event loop calls.
#pragma once

#include "audio_processing.h"
#include "audio_recorder.h"

#include <QByteArray>

#include <functional>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace lingora {

class PulseCapture {
  public:
    // Called on the capture thread, which must not be held up: they hand over to the event loop.
    struct Handlers {
        std::function<void(int paError)> opened; // 0: capture runs
        std::function<void(QByteArray pcm)> chunk;
        std::function<void(int paError)> failed; // after opened(0)
    };

    // Throws AppError when the audio processing cannot be set up.
    PulseCapture(const RecordConfig& config, Handlers handlers);
    ~PulseCapture();
    PulseCapture(const PulseCapture&) = delete;
    PulseCapture& operator=(const PulseCapture&) = delete;

    // Starts the thread and connects; the outcome follows through opened(). Returns a pulse error
    // code when it cannot even begin.
    int open();
    void setCorked(bool corked);
    // Stops the thread (never waits for the audio server) and returns the captured audio that did
    // not fill a chunk.
    QByteArray close();

  private:
    static void onContextState(pa_context* context, void* self);
    static void onNearState(pa_stream* stream, void* self);
    static void onFarState(pa_stream* stream, void* self);
    static void onNearRead(pa_stream* stream, size_t bytes, void* self);
    static void onFarRead(pa_stream* stream, size_t bytes, void* self);

    void connectStreams();
    pa_stream* connectStream(const char* name, const char* device, size_t fragmentBytes, bool near);
    // Takes everything readable; false when the stream cannot be read.
    static bool drain(pa_stream* stream, QByteArray& into);
    void dropEchoReference(int paError);
    void fail(int paError);

    const RecordConfig config_;
    const Handlers handlers_;
    const bool echoCancel_;
    std::unique_ptr<VoiceProcessor> processor_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* near_ = nullptr;
    pa_stream* far_ = nullptr;
    QByteArray pending_; // processed audio short of a chunk
    QByteArray scratch_;
    bool opened_ = false;
    bool over_ = false; // failed or closed: callbacks do nothing more
};

} // namespace lingora
