/*
 * Captures audio on libpulse's threaded main loop and cuts it into chunks of equal size. open()
 * starts the thread; once the context is ready connectStreams() sets up the near stream and, for
 * echo cancellation, a far stream on the output monitor. Near audio is drained, processed in
 * place, collected in pending_ and handed out chunk by chunk, while far audio only feeds the
 * processor. Losing the near stream ends the capture, losing the far one merely ends echo
 * cancellation. over_ silences the callbacks after a failure or close(), and the public methods
 * take the loop's lock before touching the streams.
 */
#include "pulse_capture.h"

#include <QLoggingCategory>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

Q_LOGGING_CATEGORY(lcAudio, "lingora.audio")

namespace lingora {

namespace {

constexpr const char* defaultMonitor = "@DEFAULT_MONITOR@";
// The echo reference and the microphone are read in small pieces so that what the machine played
// reaches the canceller before the echo of it does.
constexpr size_t echoFragmentBytes = 640; // 20 ms

// One sample is 2 bytes, so a second takes 32000 bytes and a millisecond 32; that is how 640 bytes
// make 20 ms.
const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 16000, 1};

} // namespace

// Echo cancellation is off for system audio, where the captured signal and the echo reference
// would be the same monitor. With no processing asked for, processor_ stays null and samples pass
// through unchanged.
PulseCapture::PulseCapture(const RecordConfig& config, Handlers handlers)
    : config_(config), handlers_(std::move(handlers)),
      echoCancel_(config.echoCancel && !config.recordSystemAudio) {
    if (echoCancel_ || config.autoGain || config.noiseSuppress)
        processor_ = std::make_unique<VoiceProcessor>(echoCancel_, config.autoGain, config.noiseSuppress);
}

PulseCapture::~PulseCapture() {
    close();
}

int PulseCapture::open() {
    // An early return leaves the loop and context as they are; close(), which the destructor calls
    // too, releases them.
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return PA_ERR_INTERNAL;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Lingora");
    if (!context_) return PA_ERR_INTERNAL;
    // No lock is needed here: the thread that runs the callbacks starts only after the connection
    // has been requested.
    pa_context_set_state_callback(context_, &PulseCapture::onContextState, this);
    // The session's audio server is started by the session; a recorder never spawns one.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return pa_context_errno(context_);
    if (pa_threaded_mainloop_start(loop_) < 0) return PA_ERR_INTERNAL;
    return 0;
}

void PulseCapture::setCorked(bool corked) {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    for (pa_stream* s : {near_, far_}) {
        // Only a ready stream can be corked. The result is not awaited, and dropping the reference
        // does not cancel the operation.
        if (s && pa_stream_get_state(s) == PA_STREAM_READY)
            if (pa_operation* op = pa_stream_cork(s, corked ? 1 : 0, nullptr, nullptr))
                pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
}

QByteArray PulseCapture::close() {
    // A repeated call ends here and returns an empty array, since the first one took pending_.
    if (!loop_) return std::exchange(pending_, {});
    pa_threaded_mainloop_lock(loop_);
    over_ = true;
    for (pa_stream** s : {&near_, &far_}) {
        if (!*s) continue;
        // The callbacks go before the disconnect, which changes the stream's state and could
        // otherwise call back into this object. The context below is treated the same way.
        pa_stream_set_state_callback(*s, nullptr, nullptr);
        pa_stream_set_read_callback(*s, nullptr, nullptr);
        pa_stream_disconnect(*s);
        pa_stream_unref(*s);
        *s = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // The lock must be released before the stop, which joins the thread: the thread needs the lock
    // to finish, so holding it would deadlock. For the same reason close() must not be called from
    // a handler.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    return std::exchange(pending_, {});
}

void PulseCapture::onContextState(pa_context* context, void* self) {
    auto* me = static_cast<PulseCapture*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        me->connectStreams();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        me->fail(pa_context_errno(context));
        break;
    default:
        break;
    }
}

void PulseCapture::connectStreams() {
    if (over_) return;
    // A null device name lets the server pick its default source, the microphone.
    const char* device = config_.recordSystemAudio ? defaultMonitor : nullptr;
    near_ = connectStream("Lingora capture", device,
                          echoCancel_ ? echoFragmentBytes : AudioRecorder::chunkBytes, true);
    // connectStream() has already reported the failure through fail().
    if (!near_) return;
    if (echoCancel_) far_ = connectStream("Lingora echo reference", defaultMonitor, echoFragmentBytes, false);
    if (echoCancel_ && !far_) dropEchoReference(pa_context_errno(context_));
}

// near selects the callbacks and decides whether an error ends the capture. For the far stream a
// null result leaves the decision to connectStreams().
pa_stream* PulseCapture::connectStream(const char* name, const char* device, size_t fragmentBytes,
                                       bool near) {
    pa_stream* s = pa_stream_new(context_, name, &sampleSpec, nullptr);
    if (!s) {
        if (near) fail(pa_context_errno(context_));
        return nullptr;
    }
    pa_stream_set_state_callback(s, near ? &PulseCapture::onNearState : &PulseCapture::onFarState, this);
    pa_stream_set_read_callback(s, near ? &PulseCapture::onNearRead : &PulseCapture::onFarRead, this);
    pa_buffer_attr attr;
    // The value -1 leaves a setting to the server, and tlength, prebuf and minreq concern playback
    // only. With PA_STREAM_ADJUST_LATENCY, fragsize asks for a source latency that delivers pieces
    // of about this size.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(fragmentBytes);
    if (pa_stream_connect_record(s, device, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        // The code is read before the clean-up calls so that they cannot replace it.
        const int error = pa_context_errno(context_);
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_unref(s);
        if (near) fail(error);
        return nullptr;
    }
    return s;
}

void PulseCapture::onNearState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseCapture*>(self);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // opened_ is set before the handler runs; from then on fail() reports through failed()
        // instead of opened().
        if (!me->opened_ && !me->over_) {
            me->opened_ = true;
            me->handlers_.opened(0);
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        me->fail(pa_context_errno(me->context_));
        break;
    default:
        break;
    }
}

void PulseCapture::onFarState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseCapture*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
        me->dropEchoReference(pa_context_errno(me->context_));
}

void PulseCapture::dropEchoReference(int paError) {
    if (over_ || !processor_ || !processor_->echoCancel()) return;
    qCWarning(lcAudio) << "no echo reference from the output monitor (" << pa_strerror(paError)
                       << "); capturing without echo cancellation";
    try {
        // If the new processor cannot be built, processor_ stays null and audio goes on
        // unprocessed. The exception must end here, because the callers are reached from
        // libpulse's C callbacks. The far stream itself stays connected until close().
        processor_.reset();
        if (config_.autoGain || config_.noiseSuppress)
            processor_ = std::make_unique<VoiceProcessor>(false, config_.autoGain, config_.noiseSuppress);
    } catch (const std::exception& e) {
        qCWarning(lcAudio) << "audio processing off:" << e.what();
    }
}

bool PulseCapture::drain(pa_stream* stream, QByteArray& into) {
    into.clear();
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) return false;
        // Zero bytes mean an empty buffer, for which pa_stream_drop() must not be called. A null
        // pointer with a length is a hole, which has to be dropped like data; filling it with
        // silence keeps the timing.
        if (bytes == 0) break;
        if (data)
            into.append(static_cast<const char*>(data), qsizetype(bytes));
        else
            into.append(QByteArray(qsizetype(bytes), '\0')); // a hole in the stream: silence
        pa_stream_drop(stream);
    }
    return true;
}

void PulseCapture::onNearRead(pa_stream* stream, size_t, void* self) {
    auto* me = static_cast<PulseCapture*>(self);
    if (me->over_) return;
    if (!me->drain(stream, me->scratch_)) {
        me->fail(pa_context_errno(me->context_));
        return;
    }
    QByteArray& in = me->scratch_;
    // The processor works on 16-bit samples, so the length has to be even: 641 bytes would become
    // 640.
    in.chop(in.size() % 2);
    if (me->processor_) me->processor_->process(reinterpret_cast<int16_t*>(in.data()), size_t(in.size() / 2));
    me->pending_.append(in);
    qsizetype at = 0;
    // Two and a half chunks pending give two calls and leave half a chunk. The consumed part is
    // removed once after the loop, so the remainder moves only once.
    for (; me->pending_.size() - at >= AudioRecorder::chunkBytes; at += AudioRecorder::chunkBytes)
        me->handlers_.chunk(me->pending_.mid(at, AudioRecorder::chunkBytes));
    me->pending_.remove(0, at);
}

void PulseCapture::onFarRead(pa_stream* stream, size_t, void* self) {
    auto* me = static_cast<PulseCapture*>(self);
    QByteArray played;
    if (me->over_) return;
    if (!me->drain(stream, played)) {
        me->dropEchoReference(pa_context_errno(me->context_));
        return;
    }
    if (me->processor_)
        me->processor_->farEnd(reinterpret_cast<const int16_t*>(played.constData()),
                               size_t(played.size() / 2));
}

void PulseCapture::fail(int paError) {
    if (over_) return;
    over_ = true;
    // A stream may end with no error recorded, and a zero passed to opened() would mean success.
    if (paError == PA_OK) paError = PA_ERR_UNKNOWN;
    if (opened_)
        handlers_.failed(paError);
    else
        handlers_.opened(paError);
}

} // namespace lingora
