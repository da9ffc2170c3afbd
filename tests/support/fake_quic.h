// A scripted QUIC library for the streaming client: records every session and every message the
// client sends, and answers, refuses, stays silent or holds sends back as a test says. Events are
// delivered on the runtime clock's loop, as the real library delivers them on the event loop.
#pragma once

#include "app_error.h"
#include "async.h"
#include "quic_path.h"
#include "runtime.h"

#include "voxilo.pb.h"

#include <memory>
#include <vector>

namespace lingora::test {

struct FakeQuicPath;

struct FakeQuicSession final : QuicPathSession, std::enable_shared_from_this<FakeQuicSession> {
    // How the line behaves towards this session.
    enum class Line {
        answer, // every message is answered with a TextResponse (end = -1)
        refuse, // the listen stream fails at once
        silent, // connects, takes messages, never answers
    };

    Line line = Line::answer;
    qint64 sendDelayMs = 0; // each send completes only after this long
    bool failSends = false; // each send fails (after sendDelayMs)

    QString addr;
    QuicListenHandlers handlers;
    bool listening = false;
    bool closed = false;
    int migrations = 0;
    std::function<void(const NetworkMetrics&)> onMetrics;
    std::vector<voxilo::AudioRequest> sent;

    void connectAndListen(const QString& a, QuicListenHandlers h) override {
        addr = a;
        handlers = std::move(h);
        listening = true;
        if (line == Line::refuse) error(QStringLiteral("connection refused"));
    }
    void cancelListen() override { listening = false; }

    QCoro::Task<void> sendBuffer(QByteArray bytes) override {
        auto self = shared_from_this();
        if (sendDelayMs > 0) co_await DelayAwaiter{sendDelayMs};
        if (self->failSends || self->closed) throw AppError(QStringLiteral("connection broken"));
        voxilo::AudioRequest request;
        if (!request.ParseFromArray(bytes.constData(), int(bytes.size())))
            throw AppError(QStringLiteral("not an AudioRequest"));
        self->sent.push_back(request);
        if (self->line == Line::answer) {
            voxilo::TextResponse r;
            r.set_end(-1);
            r.set_message("ack " + std::to_string(request.seq()));
            self->answer(r);
        }
    }

    void streamMetrics(std::function<void(const NetworkMetrics&)> f) override { onMetrics = std::move(f); }
    void cancelMetrics() override { onMetrics = nullptr; }
    void migrate() override { ++migrations; }
    void closeSession() override {
        if (closed) return;
        closed = true;
        done();
    }

    // Deliveries from the line, each on the loop and only while the client listens.
    void answer(const voxilo::TextResponse& r) {
        deliverData(QByteArray::fromStdString(r.SerializeAsString()));
    }
    void deliverData(const QByteArray& bytes) {
        auto self = shared_from_this();
        Runtime::clock().post([self, bytes] {
            if (self->listening && self->handlers.onData) self->handlers.onData(bytes);
        });
    }
    void error(const QString& text) {
        auto self = shared_from_this();
        Runtime::clock().post([self, text] {
            if (self->listening && self->handlers.onError) self->handlers.onError(text);
        });
    }
    void done() {
        auto self = shared_from_this();
        Runtime::clock().post([self] {
            if (self->listening && self->handlers.onDone) self->handlers.onDone();
        });
    }
    void report(const NetworkMetrics& m) {
        if (onMetrics) onMetrics(m);
    }
};

struct FakeQuicPath final : QuicSessionFactory {
    // Copied into every new session.
    FakeQuicSession::Line line = FakeQuicSession::Line::answer;
    qint64 sendDelayMs = 0;
    bool failCreate = false;

    std::vector<std::shared_ptr<FakeQuicSession>> sessions;
    std::vector<std::pair<quint64, quint64>> arguments;

    std::shared_ptr<QuicPathSession> newInstance(quint64 a, quint64 b) override {
        arguments.emplace_back(a, b);
        if (failCreate) throw AppError(QStringLiteral("library not loaded"));
        auto s = std::make_shared<FakeQuicSession>();
        s->line = line;
        s->sendDelayMs = sendDelayMs;
        sessions.push_back(s);
        return s;
    }
    std::shared_ptr<FakeQuicSession> current() const { return sessions.empty() ? nullptr : sessions.back(); }
    // Every message sent on any session, in order.
    std::vector<voxilo::AudioRequest> allSent() const {
        std::vector<voxilo::AudioRequest> out;
        for (const auto& s : sessions)
            out.insert(out.end(), s->sent.begin(), s->sent.end());
        return out;
    }
};

} // namespace lingora::test
