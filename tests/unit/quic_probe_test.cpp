// The QUIC probe on its own, in virtual time over the scripted library: its states, the moment it
// gives up, and what it leaves behind.
#include "test_support.h"

#include "fake_quic.h"
#include "quic_probe.h"

#include "voxilo.pb.h"

using namespace lingora;
using namespace lingora::test;
using State = QuicProbe::State;
using Line = FakeQuicSession::Line;

namespace {

// Runs a QUIC probe with counting hooks in place of the client and follows it to one of two ends.
// Spawned on a line, the probe asks a hook for a session, sends the handshake through another and
// waits for the answer; it then returns the session as adopted, or null as abandoned with its
// sessions closed. The hooks share the fixture's counters and flags, which the tests set before a
// run and read after it.
class QuicProbeTest : public RuntimeTest {
  protected:
    std::shared_ptr<QuicProbe> makeProbe() {
        QuicProbe::Hooks hooks;
        hooks.newSession = [this] { return quic->newInstance(400, 5000); };
        hooks.sessionMade = [this](const std::shared_ptr<QuicPathSession>&) { ++made; };
        hooks.listenHandlers = [this] {
            QuicListenHandlers h;
            h.onData = [this](const QByteArray&) { ++data; };
            h.onError = [this](const QString&) { ++errors; };
            return h;
        };
        hooks.sendHandshake = [](std::shared_ptr<QuicPathSession> session) {
            voxilo::AudioRequest request;
            request.set_seq(0);
            return session->sendBuffer(QByteArray::fromStdString(request.SerializeAsString()));
        };
        // The flag is read when the probe asks, not when it is built.
        hooks.superseded = [this] { return superseded; };
        hooks.expired = [this] { expiredAt = clock->monotonicMs(); };
        return std::make_shared<QuicProbe>(alive, std::move(hooks));
    }

    std::shared_ptr<FakeQuicPath> quic = std::make_shared<FakeQuicPath>();
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    int made = 0, data = 0, errors = 0;
    bool superseded = false;
    // -1 means that the overall limit has not run out; otherwise this is the clock's reading at
    // that moment.
    qint64 expiredAt = -1;
};

} // namespace

TEST_F(QuicProbeTest, AnAnsweredHandshakeAdoptsTheSessionAndItsHandlersStay) {
    auto probe = makeProbe();
    EXPECT_EQ(probe->state(), State::attempting);
    // Runs at once up to its first wait, which is why the state has moved on before any pending
    // work is run.
    auto result = spawn(probe->run(QStringLiteral("127.0.0.1:1")));
    EXPECT_EQ(probe->state(), State::handshaking); // sent, the answer is still on its way
    clock->runPending();
    ASSERT_TRUE(result->done && !result->error);
    EXPECT_EQ(probe->state(), State::adopted);
    EXPECT_EQ(*result->value, quic->current());
    EXPECT_FALSE(quic->current()->closed);
    EXPECT_EQ(data, 1); // the answer reached the client's handler too
    quic->current()->answer({});
    clock->runPending();
    EXPECT_EQ(data, 2);
    // Twice the 2500 ms limit: an adopted session must not be given up when that moment passes.
    clock->advance(5000); // the overall limit no longer applies
    EXPECT_EQ(expiredAt, -1);
    EXPECT_EQ(probe->state(), State::adopted);
}

TEST_F(QuicProbeTest, EveryFailureAbandonsAtItsOwnMomentAndClosesItsSessions) {
    // `endsAtMs` and `expiredAtMs` both count from the start of the run. They agree only where the
    // limit itself ended the probe; a refusal, an unanswered handshake or a client that moved on
    // ends it without the limit running out.
    struct Case {
        const char* name;
        Line line;
        qint64 sendDelayMs;
        bool superseded;
        qint64 endsAtMs;
        qint64 expiredAtMs; // -1: the limit did not run out
        std::size_t attempts;
    };
    const Case cases[] = {
        {"refused: both attempts", Line::refuse, 0, false, 0, -1, 2},
        {"no answer: one attempt, the 1 s wait", Line::silent, 0, false, 1000, -1, 1},
        {"sending hangs: the 2.5 s limit", Line::silent, 10'000, false, 2500, 2500, 1},
        {"answered after the limit", Line::answer, 3000, false, 2500, 2500, 1},
        {"answered, but the client moved on", Line::answer, 0, true, 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quic = std::make_shared<FakeQuicPath>();
        quic->line = c.line;
        quic->sendDelayMs = c.sendDelayMs;
        // The fixture's flag and time are shared by all cases, so each one sets them afresh.
        superseded = c.superseded;
        expiredAt = -1;
        auto probe = makeProbe();
        const qint64 start = clock->monotonicMs();
        auto result = spawn(probe->run(QStringLiteral("127.0.0.1:1")));
        clock->runPending();
        while (!result->done && clock->monotonicMs() - start < 5000) {
            // While the run is unfinished the probe must not yet call itself abandoned, so state
            // and result change together.
            EXPECT_NE(probe->state(), State::abandoned);
            clock->advance(10);
        }
        ASSERT_TRUE(result->done && !result->error);
        EXPECT_EQ(*result->value, nullptr);
        EXPECT_EQ(probe->state(), State::abandoned);
        EXPECT_EQ(clock->monotonicMs() - start, c.endsAtMs);
        // expiredAt is an absolute time and is made relative here, while -1 is kept: with a start
        // at 1000, an expiry at 3500 becomes 2500.
        EXPECT_EQ(expiredAt < 0 ? -1 : expiredAt - start, c.expiredAtMs);
        // Outlasts the 10,000 ms send, so that a late answer or a returning send would show if it
        // revived the probe.
        clock->advance(12'000); // late steps run out and stay abandoned
        EXPECT_EQ(probe->state(), State::abandoned);
        EXPECT_EQ(quic->sessions.size(), c.attempts);
        for (const auto& s : quic->sessions) {
            EXPECT_TRUE(s->closed);
            EXPECT_FALSE(s->listening);
        }
    }
}
