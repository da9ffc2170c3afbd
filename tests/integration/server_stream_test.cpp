// The recognition stream on a line port: acknowledgements, the script recogniser's partial and final
// results, malformed input skipped, sign-off (401) and the stream's fault knobs.
#include "recognition_call.h"

#include "audio_frames.h"
#include "device.grpc.pb.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace lingora::test {
namespace {

// The part of an answer the tests compare. In end, -1 marks an acknowledgement, 0 a partial
// sentence and 1 a finished one.
struct Result {
    std::string transcript;
    int end;
    int64_t timestamp;
    bool operator==(const Result&) const = default;
};

// Lets GoogleTest print readable values when two lists of results differ.
std::ostream& operator<<(std::ostream& out, const Result& r) {
    return out << "{\"" << r.transcript << "\", " << r.end << ", " << r.timestamp << "}";
}

// Code and message are left out, so a test that cares about them, such as the one for 401, has to
// check them on the response itself.
std::vector<Result> results(const std::vector<voxilo::TextResponse>& responses) {
    std::vector<Result> out;
    for (const auto& r : responses)
        out.push_back({r.transcript(), r.end(), r.timestamp()});
    return out;
}

class ServerStreamTest : public ServerTest {
  protected:
    // Each call fetches the counters anew over HTTP. A counter absent from the reply reads as 0
    // through toInt().
    QJsonObject stats() {
        return QJsonDocument::fromJson(server.get(QStringLiteral("/admin/stream-stats")).body).object();
    }

    // Polls the counters until pred holds or 5 s have passed.
    bool statsReach(const std::function<bool(const QJsonObject&)>& pred) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // The predicate is tried before the clock is looked at, so it runs at least once, and
            // once more after the last sleep.
            if (pred(stats())) return true;
            if (clock.elapsed() > 5000) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The call's first answer: the acknowledgement of the configuration message.
    std::unique_ptr<RecognitionCall> open() {
        // Taking the acknowledgement here means that the next answer a test takes belongs to its
        // own messages. It also means one response is already counted when the test begins.
        auto call = std::make_unique<RecognitionCall>(lineChannel(server));
        EXPECT_TRUE(call->send(control(1)));
        EXPECT_EQ(results({call->takeOne()}), std::vector<Result>({{"", -1, 1}}));
        return call;
    }
};

TEST_F(ServerStreamTest, EveryControlMessageIsAcknowledgedWithItsOwnTimestamp) {
    auto call = open();
    auto handshake = control(20);
    handshake.set_seq(0);
    handshake.set_audioencoding(1);
    // With no timestamp set, the field has its protobuf default, which is why the third
    // acknowledgement below carries 0.
    auto bare = voxilo::AudioRequest(); // the type alone
    bare.set_type(1);
    for (const auto& message : {control(10), handshake, bare})
        ASSERT_TRUE(call->send(message));
    const auto acks = call->take(3);
    EXPECT_EQ(results(acks), std::vector<Result>({{"", -1, 10}, {"", -1, 20}, {"", -1, 0}}));
    for (const auto& ack : acks)
        EXPECT_EQ(ack.code(), 0);
    // The response count awaited next is 4: the acknowledgement taken in open() and the three
    // taken here.
    EXPECT_EQ(stats()["streams"].toInt(), 1);
    // Counted when the write completes, which may trail the client's read by a moment.
    EXPECT_TRUE(statsReach([](const QJsonObject& s) { return s["responses"].toInt() == 4; }));
    // The call is dropped without closing its writes. The server notices in its own time, so the
    // stream count is polled and not read once.
    call.reset();
    EXPECT_TRUE(statsReach([](const QJsonObject& s) { return s["streams"].toInt() == 0; }))
        << "a cancelled call is cleaned up";
}

TEST_F(ServerStreamTest, AudioRevealsOneWordPerQuarterSecondAndEndsSentences) {
    auto call = open();
    // 100 ms frames: words fall due at 250, 500, 750 and 1000 ms, in frames 3, 5, 8 and 10.
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(call->send(audio(frameOf(100), 1000 + i)));
    // Each answer carries the timestamp of the frame that completed its word: the word due at 250
    // ms comes with frame 3, which ends at 300 ms, hence 1003. A partial result repeats its
    // sentence from the start, and the next sentence begins afresh.
    EXPECT_EQ(results(call->take(4)),
              std::vector<Result>(
                  {{"Hello", 0, 1003}, {"Hello world.", 1, 1005}, {"This", 0, 1008}, {"This is", 0, 1010}}));
    // The acknowledgement serves as a fence: as it is the very next answer, the ten frames
    // produced nothing beyond the four results.
    ASSERT_TRUE(call->send(control(2000)));
    EXPECT_EQ(results({call->takeOne()}), std::vector<Result>({{"", -1, 2000}}));
}

TEST(ServerStreamScriptTest, ConfiguredScriptRestartsAfterItsLastSentence) {
    QTemporaryDir dir;
    QFile file(dir.filePath("config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        R"({"recognizer": {"kind": "script", "script": " One.  你好。Two three! ", "msPerWord": 100}})");
    file.close();
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start({"--config", file.fileName()})) << server.lastError().toStdString();
    // No control message is sent first, so audio alone must be enough to start the results, and no
    // acknowledgement precedes them.
    RecognitionCall call(lineChannel(server));
    // One frame of 650 ms: six words at once, the last one from the start of the script again.
    ASSERT_TRUE(call.send(audio(frameOf(650), 5)));
    // The script holds five words, as each Chinese character counts as one and the full stop stays
    // with the character before it. At 100 ms a word, 650 ms makes six due, so the sixth is "One."
    // again. Surrounding spaces are gone, and all six share the timestamp of the one frame.
    EXPECT_EQ(results(call.take(6)), std::vector<Result>({{"One.", 1, 5},
                                                          {"你", 0, 5},
                                                          {"你好。", 1, 5},
                                                          {"Two", 0, 5},
                                                          {"Two three!", 1, 5},
                                                          {"One.", 1, 5}}));
}

TEST(ServerStreamScriptTest, BadRecognizerSettingsAreRefused) {
    // In turn: an unknown kind, a zero and a fractional word time, a script without a word, a
    // script that is no string, an unknown key, and a value that is no object. Each must keep the
    // server from starting.
    const char* settings[] = {
        R"({"kind": "neural"})", R"({"msPerWord": 0})", R"({"msPerWord": 2.5})", R"({"script": " . "})",
        R"({"script": 5})",      R"({"speed": 1})",     R"("script")",
    };
    QTemporaryDir dir;
    for (const char* recognizer : settings) {
        QFile file(dir.filePath("config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(R"({"recognizer": )") + recognizer + "}");
        file.close();
        VoxiloServerFixture server;
        EXPECT_FALSE(server.start({"--config", file.fileName()})) << recognizer;
    }
}

TEST_F(ServerStreamTest, MalformedFramesAndMessagesAreSkippedAndTheStreamGoesOn) {
    auto call = open();
    // 300 ms reveals the first word and leaves 200 ms to go until the second is due at 500 ms. The
    // good frame at the end supplies exactly that, so a bad frame heard as audio would bring the
    // second word early, with timestamp 2.
    ASSERT_TRUE(call->send(audio(frameOf(300), 1)));
    EXPECT_EQ(results({call->takeOne()}), std::vector<Result>({{"Hello", 0, 1}}));

    const QByteArray good = frameOf(200);
    QByteArray badIndex = good;
    // Byte 4 follows the two-byte length prefix and the first two bytes of the block header, and
    // holds the step index.
    badIndex[4] = 3;
    const QByteArray badFrames[] = {
        {},                                // no frame at all
        good.left(1),                      // no whole length prefix
        good.left(good.size() - 1),        // shorter than its prefix says
        good + good,                       // two frames
        QByteArray("\x00\x02\x01\x00", 4), // shorter than a block header
        badIndex,                          // a block must start at step index 0
    };
    for (const QByteArray& frame : badFrames)
        ASSERT_TRUE(call->send(audio(frame, 2)));
    auto notAudioRequest = control(3);
    notAudioRequest.set_sessionid("\xff\xfe"); // not UTF-8: no valid AudioRequest
    ASSERT_TRUE(call->send(notAudioRequest));

    ASSERT_TRUE(call->send(audio(good, 4)));
    EXPECT_EQ(results({call->takeOne()}), std::vector<Result>({{"Hello world.", 1, 4}}))
        << "the recogniser heard exactly the two good frames";
    // No polling is needed: the answer just taken belongs to the last message, so the earlier ones
    // have been dealt with. The six bad frames and the one unreadable message are counted apart.
    const QJsonObject s = stats();
    EXPECT_EQ(s["framesDecoded"].toInt(), 2);
    EXPECT_EQ(s["framesRejected"].toInt(), 6);
    EXPECT_EQ(s["messagesRejected"].toInt(), 1);
}

TEST_F(ServerStreamTest, SignedOffDeviceGets401AndItsAudioIsIgnored) {
    auto devices = device::DeviceService::NewStub(channel);
    device::AppleLoginRequest login;
    login.set_identifier("alice");
    login.set_localid("desk");
    device::DeviceResponse signedIn;
    ASSERT_TRUE(devices->appleLogin(callContext().get(), login, &signedIn).ok());
    // The session name begins with the id returned by the sign-in, which ties the audio on this
    // stream to that device.
    const std::string session = std::to_string(signedIn.id()) + "-1700000000000-4711";

    auto call = open();
    ASSERT_TRUE(call->send(audio(frameOf(300), 1, session)));
    EXPECT_EQ(call->takeOne().transcript(), "Hello");

    // The sign-off goes through the device service while the stream stays open, so the stream has
    // to learn of it from its next audio.
    device::DeviceRequest logout;
    logout.set_localid("desk");
    device::EmptyResponse loggedOut;
    ASSERT_TRUE(devices->logout(callContext().get(), logout, &loggedOut).ok());
    ASSERT_EQ(loggedOut.code(), 0);

    ASSERT_TRUE(call->send(audio(frameOf(300), 2, session)));
    const auto notice = call->takeOne();
    EXPECT_EQ(notice.code(), 401);
    EXPECT_FALSE(notice.message().empty());
    EXPECT_EQ(notice.transcript(), "");
    // The notice comes once: these three frames bring neither another 401 nor text. Had they been
    // heard, the second word would have fallen due at 500 ms and come before the acknowledgement.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(call->send(audio(frameOf(300), 3, session)));
    ASSERT_TRUE(call->send(control(4)));
    EXPECT_EQ(results({call->takeOne()}), std::vector<Result>({{"", -1, 4}}))
        << "no text for the ignored audio, and heartbeats are still answered";
    // Only the frame sent before the sign-off was decoded; the later audio is dropped before
    // decoding.
    EXPECT_EQ(stats()["framesDecoded"].toInt(), 1);
}

TEST_F(ServerStreamTest, SilentKnobKeepsTheStreamOpenAndReadingWithoutAnswers) {
    // The knob is set before the call starts, so open() cannot be used here: it expects an
    // acknowledgement.
    ASSERT_TRUE(server.setFault({{"method", "/voxilo.VoxiloToText/StreamingRecognize"}, {"silent", true}}));
    RecognitionCall call(lineChannel(server));
    ASSERT_TRUE(call.send(control(1)));
    ASSERT_TRUE(call.send(audio(frameOf(300), 2)));
    ASSERT_TRUE(call.send(control(3)));
    EXPECT_TRUE(call.take(1, 1500).empty()) << "nothing comes back while silent";
    EXPECT_EQ(stats()["framesDecoded"].toInt(), 1) << "the audio was still read";

    ASSERT_TRUE(server.resetFaults());
    ASSERT_TRUE(call.send(control(4)));
    // The first answer bears timestamp 4, so those to messages 1 to 3 were discarded and not
    // merely held back.
    EXPECT_EQ(results({call.takeOne()}), std::vector<Result>({{"", -1, 4}}))
        << "the same stream answers again";
}

TEST_F(ServerStreamTest, StatusKnobEndsTheOpenStreamAndDelayKnobHoldsEachAnswer) {
    auto call = open();
    // Set while the stream is already open, the knob acts on its next message. With "times" at 1
    // it is then used up and cannot end the second call below.
    ASSERT_TRUE(server.setFault({{"method", "/voxilo.VoxiloToText/StreamingRecognize"},
                                 {"status", 14},
                                 {"message", "line down"},
                                 {"times", 1}}));
    ASSERT_TRUE(call->send(control(2)));
    const grpc::Status ended = call->status();
    EXPECT_EQ(ended.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(ended.error_message(), "line down");

    ASSERT_TRUE(server.setFault({{"method", "/voxilo.VoxiloToText/StreamingRecognize"}, {"delayMs", 300}}));
    RecognitionCall delayed(lineChannel(server));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(delayed.send(control(3)));
    ASSERT_TRUE(delayed.send(audio(frameOf(300), 4)));
    EXPECT_EQ(results(delayed.take(2)), std::vector<Result>({{"", -1, 3}, {"Hello", 0, 4}})) << "in order";
    // Only a lower bound is checked, counted from before the first send, so a slow machine cannot
    // fail the test.
    EXPECT_GE(clock.elapsed(), 300);
}

TEST_F(ServerStreamTest, ClientThatNeverReadsIsEndedWithResourceExhausted) {
    // With a window that does not grow, the client takes in about 64 KiB of answers; the server's
    // writes stall after that and every further message adds an answer to its queue.
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
    // The deadline ends the call after 30 s at the latest, so neither a blocked write nor the
    // reading loop can hang the test.
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
    auto stream = voxilo::VoxiloToText::NewStub(lineChannel(server, args))->StreamingRecognize(&context);
    // Atomic because the writer thread raises it while this thread may read it.
    std::atomic<int> sent{0};
    // Writing needs its own thread because Write blocks once the connection is full. It returns
    // false when the call has ended, which stops the loop well before the cap if the server acts.
    std::thread writer([&] {
        while (sent < 100'000 && stream->Write(control(sent + 1)))
            ++sent;
    });
    const bool overrun = statsReach([](const QJsonObject& s) { return s["overrun"].toInt() == 1; });
    // Without the overrun nothing else would soon end the call, and the writer could stay blocked.
    // Cancelling makes its Write fail, so that the join below returns.
    if (!overrun) context.TryCancel();

    // Reading again lets the write in flight complete; the status follows the answers sent so far.
    int answers = 0;
    for (voxilo::TextResponse r; stream->Read(&r);)
        ++answers;
    // Joined before the first ASSERT, because leaving the test with a running std::thread would
    // terminate the program.
    writer.join();
    const grpc::Status status = stream->Finish();
    ASSERT_TRUE(overrun) << sent << " messages sent, the call was not ended";
    EXPECT_EQ(status.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED) << status.error_message();
    EXPECT_LT(answers, sent.load()) << "the queued answers were dropped with the call";
    EXPECT_TRUE(statsReach([](const QJsonObject& s) { return s["streams"].toInt() == 0; }));
}

TEST_F(ServerStreamTest, SigtermStopsCleanlyWithASilentStreamAndADelayedAnswerOpen) {
    ASSERT_TRUE(server.setFault(
        {{"method", "/voxilo.VoxiloToText/StreamingRecognize"}, {"silent", true}, {"times", 1}}));
    RecognitionCall silent(lineChannel(server));
    ASSERT_TRUE(silent.send(audio(frameOf(100), 1)));
    // Waiting for this frame makes sure that the silent knob has met the first stream before the
    // delay is set for the second.
    ASSERT_TRUE(statsReach([](const QJsonObject& s) { return s["framesDecoded"].toInt() == 1; }));
    ASSERT_TRUE(
        server.setFault({{"method", "/voxilo.VoxiloToText/StreamingRecognize"}, {"delayMs", 60'000}}));
    // The delay of 60 s is far longer than the test, so this answer is still pending at the stop.
    // 100 ms of audio completes no word, which leaves the acknowledgement as the only answer due.
    RecognitionCall delayed(lineChannel(server));
    ASSERT_TRUE(delayed.send(control(2)));
    ASSERT_TRUE(delayed.send(audio(frameOf(100), 3)));
    // The control message went out before this audio, so once the frame is decoded the delayed
    // answer is already waiting.
    ASSERT_TRUE(statsReach([](const QJsonObject& s) { return s["framesDecoded"].toInt() == 2; }));

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(server.stop(), 0);
    // The bound lies far below the 60 s delay, so a stop that waited for the pending answer would
    // fail here.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_NE(silent.status().error_code(), grpc::StatusCode::OK);
    EXPECT_NE(delayed.status().error_code(), grpc::StatusCode::OK);
    EXPECT_TRUE(delayed.take(1, 0).empty()) << "the delayed answer died with its stream";
}

} // namespace
} // namespace lingora::test
