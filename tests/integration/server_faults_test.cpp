// Fault knobs: a status, a delay that blocks nothing else, silence, a response code, and refusals.
#include "server_test_client.h"

#include "hello.grpc.pb.h"
#include "note.grpc.pb.h"
#include "stt.grpc.pb.h"

#include <QElapsedTimer>
#include <QJsonDocument>

#include <future>

namespace lingora::test {
namespace {

using ServerFaultsTest = ServerTest;

// The probe call of these tests: the response is dropped, as only the status matters. The
// temporary context lasts until the blocking call has returned.
grpc::Status sttList(const std::shared_ptr<grpc::Channel>& channel, int timeoutMs = 5000) {
    stt::SttResponse response;
    return stt::SttService::NewStub(channel)->SttList(callContext(timeoutMs).get(), {}, &response);
}

TEST_F(ServerFaultsTest, StatusFaultAppliesForTheGivenNumberOfCalls) {
    // 14 is the number of gRPC's UNAVAILABLE, which the client must see together with the given
    // message.
    ASSERT_TRUE(server.setFault(
        {{"method", "/stt.SttService/SttList"}, {"status", 14}, {"message", "line down"}, {"times", 2}}));
    // The list shows the calls still to be affected, so it reads 2 before the first one.
    EXPECT_EQ(server.faults()[0].toObject()["times"].toInt(), 2);
    for (int i = 0; i < 2; ++i) {
        const auto status = sttList(channel);
        EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
        EXPECT_EQ(status.error_message(), "line down");
    }
    EXPECT_TRUE(server.faults().isEmpty()) << "a spent knob is gone";
    EXPECT_TRUE(sttList(channel).ok());
}

TEST_F(ServerFaultsTest, DelayedAnswerDoesNotHoldUpOtherCalls) {
    ASSERT_TRUE(server.setFault({{"method", "/hello.HelloService/SayHello"}, {"delayMs", 600}}));
    QElapsedTimer clock;
    clock.start();
    // launch::async forces a thread of its own. A deferred task would run only at get(), after the
    // other call had finished, and nothing would overlap.
    auto delayed = std::async(std::launch::async, [this] {
        hello::HelloResponse response;
        return hello::HelloService::NewStub(channel)->SayHello(callContext().get(), {}, &response).ok();
    });
    EXPECT_TRUE(sttList(channel).ok());
    // The bound lies below the 600 ms delay, so a call held up behind the delayed one would exceed
    // it.
    EXPECT_LT(clock.elapsed(), 500) << "another method answered at once";
    EXPECT_TRUE(delayed.get());
    // The clock was started before the delayed call was made, so its full delay must have passed
    // by now.
    EXPECT_GE(clock.elapsed(), 600);
}

TEST_F(ServerFaultsTest, SilentCallStaysOpenUntilTheClientGivesUp) {
    ASSERT_TRUE(server.setFault({{"method", "/stt.SttService/SttList"}, {"silent", true}}));
    // The 300 ms are the client's own deadline; the server sends nothing that would end the call.
    EXPECT_EQ(sttList(channel, 300).error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
    // The knob has no "times", so it is not used up and stays until resetFaults().
    EXPECT_EQ(sttList(channel, 300).error_code(), grpc::StatusCode::DEADLINE_EXCEEDED) << "until cleared";
    ASSERT_TRUE(server.resetFaults());
    EXPECT_TRUE(sttList(channel).ok());
}

TEST_F(ServerFaultsTest, ResponseCodeAndStreamFaults) {
    // Unlike "status", "responseCode" leaves the call successful and changes the code and message
    // inside the response.
    ASSERT_TRUE(server.setFault({{"method", "/stt.SttService/SttList"},
                                 {"responseCode", 2002},
                                 {"responseMessage", "lines busy"},
                                 {"times", 1}}));
    stt::SttResponse response;
    ASSERT_TRUE(stt::SttService::NewStub(channel)->SttList(callContext().get(), {}, &response).ok());
    EXPECT_EQ(response.code(), 2002);
    EXPECT_EQ(response.message(), "lines busy");
    EXPECT_EQ(response.list_size(), 5) << "the rest of the answer is the normal one";

    ASSERT_TRUE(server.setFault({{"method", "/note.NoteService/AiSummary"}, {"status", 14}}));
    // A stream needs its context for as long as the reader is used, so it is a variable here and
    // not a temporary as in the unary calls.
    auto context = callContext();
    auto reader = note::NoteService::NewStub(channel)->AiSummary(context.get(), {});
    note::AiSummaryResponse piece;
    // A false Read() only says that no message follows; the reason comes from Finish().
    EXPECT_FALSE(reader->Read(&piece));
    EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::UNAVAILABLE);
}

TEST_F(ServerFaultsTest, MalformedKnobsAreRefused) {
    // Each row breaks one rule: no JSON, no method, an unknown method, a status out of range, a
    // zero count, a negative delay, a wrong type and a misspelt key.
    const char* bodies[] = {
        "not json",
        R"({"status": 14})",
        R"({"method": "/no.Such/method", "status": 14})",
        R"({"method": "/stt.SttService/SttList", "status": 99})",
        R"({"method": "/stt.SttService/SttList", "times": 0})",
        R"({"method": "/stt.SttService/SttList", "delayMs": -5})",
        R"({"method": "/stt.SttService/SttList", "silent": "yes"})",
        R"({"method": "/stt.SttService/SttList", "statuss": 14})",
    };
    for (const char* body : bodies)
        EXPECT_EQ(server.post("/admin/fault", body).status, 400) << body;
    // Five of the rows name this method, so it is the one to call to see whether a knob was kept
    // despite its 400.
    EXPECT_TRUE(sttList(channel).ok()) << "no refused knob took effect";
}

TEST(ServerConfigFaultsTest, FaultsFromTheConfigurationFileApplyFromTheStart) {
    // Declared before the server, so it is destroyed after it and the configuration file outlives
    // the process.
    QTemporaryDir dir;
    QFile file(dir.filePath("config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"faults": [{"method": "/stt.SttService/SttList", "status": 14, "times": 1}]})");
    // Closing writes out the buffered text before the server reads the file.
    file.close();
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start({"--config", file.fileName()})) << server.lastError().toStdString();
    const auto channel = serverChannel(server);
    EXPECT_EQ(sttList(channel).error_code(), grpc::StatusCode::UNAVAILABLE);
    // The single count was spent by the call before.
    EXPECT_TRUE(sttList(channel).ok());
}

} // namespace
} // namespace lingora::test
