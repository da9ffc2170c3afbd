// The application's channels reaching the host's: MethodChannel falls back to the host's handlers
// through the C API, and the host decodes calls and encodes replies with the standard codec.
#include "host_api.h"
#include "host_channels.h"
#include "method_channel.h"
#include "test_support.h"

#include <QSize>
#include <QTimer>

#include <gtest/gtest.h>

using lingora::MethodChannel;
using lingora::PlatformException;
using voxilo::HostChannels;
namespace plain = lingora::plain;

namespace {

// Makes its own host table the fallback of MethodChannel, with one handler on test.host. The
// handler notes the method name in calls before it answers, so an empty calls proves that a
// request never got to the host, and a filled one shows which requests did and in what order.
class HostChannelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host.setHandler("test.host", [this](const plain::MethodCall& call) -> plain::Envelope {
            calls.append(QString::fromStdString(call.method));
            if (call.method == "echo") return plain::Envelope::success(call.arguments);
            if (call.method == "fail") return plain::Envelope::error("E42", "it broke");
            if (call.method == "unencodable") // three bytes are not a whole int32
                return plain::Envelope::success(
                    plain::Value::typedList(plain::Value::Type::Int32List, "abc"));
            return plain::Envelope::notImplemented();
        });
        lingora::useHostChannels(host.api());
    }
    void TearDown() override {
        // Both registrations are static and would carry over into the next test. They are undone
        // here, while host still exists, since the members are destroyed only after TearDown.
        // Setting an empty function removes the in-process handler that one of the tests installs.
        lingora::useHostChannels(nullptr);
        MethodChannel::setHandler(QStringLiteral("test.host"), {});
    }

    // The call's value, or the text of the error it failed with.
    static std::pair<QVariant, QString> invoke(const QString& channel, const QString& method,
                                               QVariant args = {}) {
        const MethodChannel ch(channel);
        auto out = lingora::test::awaitReal(ch.invokeMethod(method, std::move(args)), 5000);
        EXPECT_TRUE(out->done);
        if (out->error) return {QVariant(), out->errorText()};
        return {*out->value, QString()};
    }

    HostChannels host;
    QStringList calls;
};

} // namespace

TEST_F(HostChannelsTest, CallsWithoutAnInProcessHandlerReachTheHost) {
    // The string is not ASCII and the list mixes an int, a double and a null, so an echo that
    // compares equal has carried these through the codec in both directions.
    const QVariantMap payload{{QStringLiteral("originalText"), QStringLiteral("ü")},
                              {QStringLiteral("n"), QVariantList{1, 2.5, QVariant()}}};
    struct Case {
        const char* method;
        QVariant value;
        QString error;
    };
    // The order matters because calls is compared as a whole below. The last case does reach the
    // handler and fails only when its reply is encoded, hence reply-error where an unimplemented
    // method gives channel-error.
    const Case cases[] = {
        {"echo", payload, {}},
        {"fail", {}, QStringLiteral("PlatformException(E42, it broke)")},
        {"other",
         {},
         QStringLiteral("PlatformException(channel-error, No implementation found for method other on "
                        "channel test.host)")},
        {"unencodable",
         {},
         QStringLiteral("PlatformException(reply-error, Cannot encode the reply: Unsupported value: a "
                        "typed list of 3 bytes is not a whole number of 4-byte elements)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        const auto [value, error] =
            invoke(QStringLiteral("test.host"), QString::fromLatin1(c.method), payload);
        EXPECT_EQ(error, c.error);
        if (c.error.isEmpty()) EXPECT_EQ(value.toMap(), c.value.toMap());
    }
    EXPECT_EQ(calls, (QStringList{"echo", "fail", "other", "unencodable"}));
}

TEST_F(HostChannelsTest, InProcessHandlersComeFirstAndUnknownChannelsStillFail) {
    // The channel now has a handler on both sides. The in-process one must win, and the empty
    // calls shows that the host was not asked as well.
    MethodChannel::setHandler(QStringLiteral("test.host"), [](QString, QVariant) -> QCoro::Task<QVariant> {
        co_return QStringLiteral("in process");
    });
    EXPECT_EQ(invoke(QStringLiteral("test.host"), QStringLiteral("echo")).first,
              QVariant(QStringLiteral("in process")));
    EXPECT_TRUE(calls.isEmpty());

    EXPECT_EQ(
        invoke(QStringLiteral("test.nobody"), QStringLiteral("x")).second,
        QStringLiteral("PlatformException(channel-error, No implementation found for method x on channel "
                       "test.nobody)"));
    // With both registrations gone, host still holds its handler but nothing leads to it, so the
    // same echo now fails.
    lingora::useHostChannels(nullptr);
    MethodChannel::setHandler(QStringLiteral("test.host"), {});
    EXPECT_TRUE(
        invoke(QStringLiteral("test.host"), QStringLiteral("echo")).second.contains("No implementation"));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(HostChannelsTest, ArgumentsTheCodecCannotCarryFailBeforeReachingTheHost) {
    // The codec has no wire form for QSize, so the request fails while its arguments are encoded,
    // on the application's side. That is why calls stays empty, unlike for a reply that cannot be
    // encoded.
    const auto error =
        invoke(QStringLiteral("test.host"), QStringLiteral("echo"), QVariant::fromValue(QSize(1, 1))).second;
    EXPECT_TRUE(error.startsWith("PlatformException(channel-error, Cannot encode the arguments of echo"))
        << error.toStdString();
    EXPECT_TRUE(calls.isEmpty());
}

TEST(HostChannels, AMalformedCallIsReportedAndAnsweredAsNotImplemented) {
    HostChannels host;
    bool called = false;
    host.setHandler("com.qemtra.voxilo.floating", [&](const plain::MethodCall&) {
        called = true;
        return plain::Envelope::success(plain::Value::boolean(true));
    });
    testing::internal::CaptureStderr();
    // The byte 07 starts a string and ff announces a four-byte size that does not follow, so no
    // method name can be read. The handler is skipped and the empty reply is the wire form of "not
    // implemented".
    const std::string reply =
        host.handleMessage("com.qemtra.voxilo.floating", std::string_view("\x07\xff", 2));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(reply.empty());
    EXPECT_FALSE(called);
    EXPECT_EQ(err, "Unable to construct method call from message on channel com.qemtra.voxilo.floating\n");

    // Through the C API: a channel the host lacks is refused without a reply.
    int replies = 0;
    const LingoraHostApi* api = host.api();
    const auto count = [](void* n, const uint8_t*, size_t) { ++*static_cast<int*>(n); };
    EXPECT_EQ(api->send(api->context, "nobody", nullptr, 0, count, &replies), 0);
    EXPECT_EQ(replies, 0);
    // An empty message holds no method name either, but the channel has a handler, so send returns
    // 1 and the callback runs exactly once. A return of 0 means that it never runs.
    EXPECT_EQ(api->send(api->context, "com.qemtra.voxilo.floating", nullptr, 0, count, &replies), 1);
    EXPECT_EQ(replies, 1);
}

// A host may answer later from the event loop, or answer with bytes that are not an envelope.
TEST(HostChannels, LateAndCorruptRepliesFromAHost) {
    struct FakeHost {
        QByteArray reply;
        bool late = false;
    } fake;
    LingoraHostApi api{
        sizeof(LingoraHostApi), &fake,
        [](void* context, const char*, const uint8_t*, size_t, LingoraHostReply reply, void* rc) {
            auto* f = static_cast<FakeHost*>(context);
            // The bytes are copied before the branch because a late reply is sent after this
            // function has returned, when fake may already hold the next answer.
            const QByteArray bytes = f->reply;
            if (!f->late) {
                reply(rc, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
                return 1;
            }
            QTimer::singleShot(0, [reply, rc, bytes] {
                reply(rc, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            });
            return 1;
        }};
    lingora::useHostChannels(&api);
    const MethodChannel ch(QStringLiteral("late"));

    // 00 marks a success envelope and 01 is the value true. With late set, the reply arrives only
    // once awaitReal lets the event loop run the timer.
    fake = {QByteArray::fromHex("0001"), true};
    auto late = lingora::test::awaitReal(ch.invokeMethod(QStringLiteral("m")), 5000);
    ASSERT_TRUE(late->done && !late->error);
    EXPECT_EQ(*late->value, QVariant(true));

    // The kind byte 00 is valid here, but ff is no value the codec can read, so the call must end
    // in an error instead of an empty result.
    fake = {QByteArray::fromHex("00ff"), false};
    auto corrupt = lingora::test::awaitReal(ch.invokeMethod(QStringLiteral("m")), 5000);
    ASSERT_TRUE(corrupt->done);
    EXPECT_TRUE(corrupt->errorText().startsWith(
        "PlatformException(channel-error, Invalid reply to m on channel late"))
        << corrupt->errorText().toStdString();

    // An API from an older host that lacks the send function is not used.
    LingoraHostApi small{sizeof(uint32_t), &fake, nullptr};
    // The declared size of 4 bytes ends before the context and function fields, so the call must
    // fail just as it does without a host.
    lingora::useHostChannels(&small);
    auto none = lingora::test::awaitReal(ch.invokeMethod(QStringLiteral("m")), 5000);
    EXPECT_TRUE(none->errorText().contains("No implementation found"));
    lingora::useHostChannels(nullptr);
}
