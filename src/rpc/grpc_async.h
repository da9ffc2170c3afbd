// grpc++ callback calls as coroutines: completions hop from gRPC's threads to the event loop.
#pragma once

#include "app_error.h"
#include "background.h"
#include "grpc_runtime.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/client_callback.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace lingora {

// A call that the server answered with a non-OK status.
class GrpcStatusError : public AppError {
  public:
    GrpcStatusError(int code, QString message)
        : AppError(QStringLiteral("gRPC Error: %1, %2").arg(code).arg(message)), code_(code),
          message_(std::move(message)) {}
    int code() const { return code_; }
    const QString& message() const { return message_; }

  private:
    int code_;
    QString message_;
};

inline std::chrono::system_clock::time_point deadlineIn(qint64 ms) {
    return std::chrono::system_clock::now() + std::chrono::milliseconds(ms);
}

// Starts the RPC: context, response slot, completion callback. The function object keeps the
// stub and the request alive until the call completes.
template <typename Resp>
using UnaryStarter = std::function<void(grpc::ClientContext*, Resp*, std::function<void(grpc::Status)>)>;

namespace detail {

template <typename Resp> struct UnaryState {
    grpc::ClientContext context;
    Resp response;
    grpc::Status status;
    UnaryStarter<Resp> start;
    bool done = false;
    std::coroutine_handle<> waiter;
};

template <typename State> struct DoneAwaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
    void await_resume() const noexcept {}
};

} // namespace detail

// One unary call with a gRPC deadline of deadlineMs on the given channel; throws GrpcStatusError for
// a non-OK status.
template <typename Resp>
QCoro::Task<Resp> unaryCall(UnaryStarter<Resp> start, qint64 deadlineMs, const grpc::Channel* channel) {
    auto st = std::make_shared<detail::UnaryState<Resp>>();
    st->context.set_deadline(deadlineIn(deadlineMs));
    st->start = std::move(start);
    GrpcRuntime::trackCall(channel, st, [w = std::weak_ptr<detail::UnaryState<Resp>>(st)] {
        if (auto s = w.lock()) s->context.TryCancel();
    });
    // The state (and through it the stub and its channel) is handed to the event loop, never
    // dropped on gRPC's thread: a channel destroyed on its own callback thread brings gRPC down.
    st->start(&st->context, &st->response, [st](grpc::Status status) mutable {
        postToLoop([st = std::move(st), status = std::move(status)]() {
            st->status = status;
            st->done = true;
            if (auto h = std::exchange(st->waiter, {})) h.resume();
        });
    });
    detail::DoneAwaiter<detail::UnaryState<Resp>> awaiter{st}; // named: see the note on awaiters in async.h
    co_await awaiter;
    if (!st->status.ok())
        throw GrpcStatusError(int(st->status.error_code()),
                              QString::fromStdString(st->status.error_message()));
    co_return std::move(st->response);
}

// The response side of a server-streaming call, read one message at a time on the event loop.
template <typename Resp> class ServerStream {
  public:
    // next(): the next message, or nothing at the end of a successful stream; throws
    // GrpcStatusError when the stream fails, AppError("Stream timed out") when no message arrives
    // within the stream time-out.
    virtual ~ServerStream() = default;
    virtual QCoro::Task<std::optional<Resp>> next() = 0;
    virtual void cancel() = 0;
};

namespace detail {

template <typename Resp> class ReadReactor final : public grpc::ClientReadReactor<Resp> {
  public:
    struct Shared {
        std::deque<Resp> queue;
        std::optional<grpc::Status> finished;
        std::coroutine_handle<> waiter;
        grpc::ClientContext context;
        std::shared_ptr<void> keepAlive; // stub and request
        void wake() {
            if (auto h = std::exchange(waiter, {})) h.resume();
        }
    };
    explicit ReadReactor(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    void begin() {
        this->StartRead(&incoming_);
        this->StartCall();
    }
    void OnReadDone(bool ok) override {
        if (!ok) return; // OnDone follows
        auto s = shared_;
        postToLoop([s, msg = incoming_]() mutable {
            s->queue.push_back(std::move(msg));
            s->wake();
        });
        this->StartRead(&incoming_);
    }
    void OnDone(const grpc::Status& status) override {
        // The last reference to the shared state (stub, request) goes back to the event loop.
        postToLoop([s = std::move(shared_), status]() {
            s->finished = status;
            s->wake();
        });
        delete this;
    }

  private:
    std::shared_ptr<Shared> shared_;
    Resp incoming_;
};

} // namespace detail

} // namespace lingora
