// Calls a client gives up while the server is still working on them: the work's answer must be
// dropped with the call, never written into what gRPC has already freed (run under ASan to see it).
#include "server_test_client.h"

#include "translation.grpc.pb.h"

namespace lingora::test {
namespace {

// Long enough that Apertium works on it for a good part of a second.
std::string longText() {
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "The weather is nice today, so we walk to the park with our friends and talk about the "
                "week. ";
    return text;
}

translation::TranslationRequest apertiumRequest(const std::string& text) {
    translation::TranslationRequest request;
    request.set_engine("apertium");
    request.set_sourcetext(text);
    request.set_fromlang("en");
    request.set_tolang("es");
    return request;
}

TEST(ServerCancelTest, TranslationsGivenUpMidWayLeaveTheServerServing) {
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start({"--engines", "apertium"})) << server.lastError().toStdString();
    auto stub = translation::TranslationService::NewStub(serverChannel(server));

    // The deadlines step through the time a kept-alive Apertium takes, so that the client goes away while the
    // translation is queued, starting, running and about to be answered.
    const auto request = apertiumRequest(longText());
    constexpr int kCalls = 200;
    int gaveUp = 0;
    for (int i = 0; i < kCalls; ++i) {
        translation::TranslationResponse response;
        const auto status = stub->To(callContext(2 + 3 * (i % 12)).get(), request, &response);
        if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED)
            ++gaveUp;
        else
            ASSERT_TRUE(status.ok()) << i << ": " << status.error_message();
        ASSERT_TRUE(server.isRunning()) << "after call " << i;
    }
    EXPECT_GT(gaveUp, kCalls / 2);

    translation::TranslationResponse response;
    const auto status =
        stub->To(callContext(30'000).get(), apertiumRequest("Good morning, my friend."), &response);
    ASSERT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(response.code(), 0) << response.message();
    EXPECT_NE(response.text().find("amigo"), std::string::npos) << response.text();
    EXPECT_TRUE(server.isRunning());
}

} // namespace
} // namespace lingora::test
