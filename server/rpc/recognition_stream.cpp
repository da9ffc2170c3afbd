/*
 * Runs one call as a state machine shared by gRPC's callbacks, the decoding jobs and the delay
 * timer. OnReadDone parses and admits a message and posts it as a job; the job asks the session
 * and queues the answers, which pumpLocked writes one at a time before it finishes the call. The
 * mutex guards the phase, the queue, the write state and the outstanding count, and methods ending
 * in Locked expect it to be held. outstanding_ keeps the call from finishing while answers are
 * being made, whereas refs_ keeps the object alive.
 */
#include "recognition_stream.h"

#include <QLoggingCategory>

#include <grpcpp/support/slice.h>

Q_LOGGING_CATEGORY(lcServerStream, "voxilo.stream")

namespace lingora::server {
namespace {

std::optional<voxilo::AudioRequest> parse(const grpc::ByteBuffer& buffer) {
    std::vector<grpc::Slice> slices;
    if (!buffer.Dump(&slices).ok()) return std::nullopt;
    std::string bytes;
    // ParseFromString needs contiguous bytes, while a received buffer may be split over several
    // slices.
    for (const grpc::Slice& slice : slices)
        bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
    voxilo::AudioRequest request;
    if (!request.ParseFromString(bytes)) return std::nullopt;
    return request;
}

grpc::ByteBuffer serialize(const voxilo::TextResponse& response) {
    grpc::Slice slice(response.SerializeAsString());
    return grpc::ByteBuffer(&slice, 1);
}

} // namespace

RecognitionStream::RecognitionStream(RpcContext& ctx, std::string peer)
    : ctx_(ctx), ticket_(ctx.streamLimits), peer_(std::move(peer)),
      session_(ctx.devices, ctx.streamStats, ctx.recognizers, &ctx.warmup), jobs_(ctx.decoding) {
    // Raised before the limit check, because OnDone lowers it for refused calls too.
    ++ctx_.streamStats.streams;
    QString why;
    if (!ticket_.enter(&why)) {
        refuse(why);
        return;
    }
    StartRead(&incoming_);
}

void RecognitionStream::refuse(const QString& why) {
    ++ctx_.streamStats.refused;
    qCWarning(lcServerStream).noquote()
        << "refused a stream from" << QString::fromStdString(peer_) << ":" << why;
    std::lock_guard lock(mutex_);
    endLocked(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, why.toStdString()));
}

bool RecognitionStream::admit(const voxilo::AudioRequest& request) {
    // The first message that parses claims the place; later ones pass without another claim.
    if (admission_ == Admission::admitted) return true;
    // The device's own id; a client that sends none is counted by its address.
    const std::string device = !request.deviceid().empty() ? "device " + request.deviceid()
                                                           : "peer " + peer_.substr(0, peer_.rfind(':'));
    QString why;
    if (!ticket_.claimDevice(device, &why)) {
        refuse(why);
        return false;
    }
    admission_ = Admission::admitted;
    return true;
}

// The next read starts only at the end, so one read callback runs at a time and fault_, pace_ and
// admission_ need no lock.
void RecognitionStream::OnReadDone(bool ok) {
    if (!ok) {
        post(std::nullopt);
        return;
    }
    ctx_.env.faults.takeIfChanged(kMethod, &faultsSeen_, &fault_);
    if (fault_ && fault_->status != 0) {
        std::lock_guard lock(mutex_);
        endLocked(grpc::Status(grpc::StatusCode(fault_->status), fault_->message.toStdString()));
        return;
    }
    auto request = parse(incoming_);
    if (!request) {
        ++ctx_.streamStats.messagesRejected;
        qCWarning(lcServerStream) << "skipped a message that is not an AudioRequest";
    } else {
        if (!admit(*request)) return;
        post(std::move(request));
    }
    std::lock_guard lock(mutex_);
    // A job, a write or a cancel may have ended the call meanwhile, so the phase is checked again
    // under the lock.
    if (phase_ == Phase::open) StartRead(&incoming_);
}

void RecognitionStream::post(std::optional<voxilo::AudioRequest> request) {
    const int priority = request ? pace_.add(*request) : AudioPace::kLive;
    {
        std::lock_guard lock(mutex_);
        // This change and the count below share one lock. Otherwise a job ending in between could
        // see readsDone with nothing outstanding and finish the call before the closing text is
        // made.
        if (!request && phase_ == Phase::open) phase_ = Phase::readsDone;
        if (!answeringLocked()) return;
        if (jobs_.waiting() >= kMaxWaitingMessages) {
            ++ctx_.streamStats.overrun;
            qCWarning(lcServerStream)
                << "decoding falls behind the audio by" << jobs_.waiting() << "messages, ending the call";
            endLocked(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                                   "the server cannot decode the audio as fast as it arrives"));
            return;
        }
        ++outstanding_;
        ++refs_;
    }
    // The fault is copied into the job, so a message is answered under the knob in force when it
    // was read, even if the knob changes while it waits.
    jobs_.post(
        [this, request = std::move(request), fault = fault_] {
            work(request, fault);
            {
                std::lock_guard lock(mutex_);
                --outstanding_;
                pumpLocked();
            }
            // Called after the lock is let go, because the last reference deletes the object and
            // its mutex.
            release();
        },
        priority);
}

void RecognitionStream::work(const std::optional<voxilo::AudioRequest>& request,
                             const std::optional<Fault>& fault) {
    {
        std::lock_guard lock(mutex_);
        if (!answeringLocked()) return; // nobody reads the answers any more
    }
    deliver(answer(request, fault), fault);
}

std::vector<voxilo::TextResponse>
RecognitionStream::answer(const std::optional<voxilo::AudioRequest>& request,
                          const std::optional<Fault>& fault) {
    // An exception costs only this message's answers; the job still ends normally and gives back
    // outstanding_ and refs_.
    try {
        return request ? session_.answer(*request, fault) : session_.finish(fault);
    } catch (const std::exception& e) {
        qCWarning(lcServerStream) << "message skipped:" << e.what();
        return {};
    }
}

void RecognitionStream::deliver(std::vector<voxilo::TextResponse> responses,
                                const std::optional<Fault>& fault) {
    if (responses.empty()) return;
    const int delayMs = fault ? fault->delayMs : 0;
    {
        std::lock_guard lock(mutex_);
        if (delayMs == 0) {
            enqueueLocked(responses);
            return;
        }
        // Counted while the job itself still is, so outstanding_ cannot reach zero between the
        // job's end and the timer.
        ++outstanding_;
        ++refs_;
    }
    // Outside the lock: a stopping timer runs the task at once.
    ctx_.env.timer.schedule(std::chrono::milliseconds(delayMs), [this, responses = std::move(responses)] {
        {
            std::lock_guard lock(mutex_);
            --outstanding_;
            if (answeringLocked())
                enqueueLocked(responses);
            else
                pumpLocked();
        }
        release();
    });
}

void RecognitionStream::enqueueLocked(const std::vector<voxilo::TextResponse>& responses) {
    // The call may have ended since work() checked; pumpLocked then leaves these responses unsent.
    queue_.insert(queue_.end(), responses.begin(), responses.end());
    if (queue_.size() > kMaxQueuedResponses) {
        ++ctx_.streamStats.overrun;
        qCWarning(lcServerStream) << "client reads no responses;" << queue_.size()
                                  << "waiting, ending the call";
        // The status goes out once the write in flight completes; until then nothing more is read.
        endLocked(
            grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "the client does not read its responses"));
        return;
    }
    pumpLocked();
}

void RecognitionStream::OnWriteDone(bool ok) {
    std::lock_guard lock(mutex_);
    // Cleared first, since pumpLocked does nothing while a write is in flight. If the call was
    // already ending, endLocked returns early and the pumpLocked below sends the waiting status.
    write_ = Write::idle;
    if (ok)
        ++ctx_.streamStats.responses;
    else
        endLocked(grpc::Status::CANCELLED); // the client is gone
    pumpLocked();
}

void RecognitionStream::OnCancel() {
    std::lock_guard lock(mutex_);
    endLocked(grpc::Status::CANCELLED);
}

void RecognitionStream::OnDone() {
    --ctx_.streamStats.streams;
    release();
}

void RecognitionStream::endLocked(const grpc::Status& status) {
    // The first status wins: a cancel after an overrun changes nothing.
    if (!answeringLocked()) return;
    phase_ = Phase::ending;
    status_ = status;
    queue_.clear();
    pumpLocked();
}

// Suppose the client is done and the last job queues two responses. outstanding_ drops to 0, but
// the first write is in flight, so nothing finishes yet. OnWriteDone starts the second write, and
// the next OnWriteDone finds the queue empty and finishes with OK.
void RecognitionStream::pumpLocked() {
    if (phase_ == Phase::finished || write_ == Write::inFlight) return;
    if (answeringLocked() && !queue_.empty()) {
        // StartWrite does not copy the buffer, so the bytes stay in a member until OnWriteDone.
        outgoing_ = serialize(queue_.front());
        queue_.pop_front();
        write_ = Write::inFlight;
        StartWrite(&outgoing_);
        return;
    }
    if (phase_ == Phase::ending || (phase_ == Phase::readsDone && outstanding_ == 0)) {
        phase_ = Phase::finished;
        Finish(status_);
    }
}

void RecognitionStream::release() {
    // The caller must not touch a member after this, as its reference may have been the last.
    if (--refs_ == 0) delete this;
}

} // namespace lingora::server
