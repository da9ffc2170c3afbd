// Account screens: the QR login sheet (against a real server and with a fake device service), the
// QR encoder, the me page, the account page and the update dialog.
#include "screen_test.h"
#include "voxilo_server_fixture.h"

#include "account_api.h"
#include "account_controller.h"
#include "app_error.h"
#include "app_global.h"
#include "completion.h"
#include "config.h"
#include "dialogs.h"
#include "events.h"
#include "grpc_client.h"
#include "login_controller.h"
#include "login_sheet.h"
#include "login_util.h"
#include "me_controller.h"
#include "notice_center.h"
#include "online_device_model.h"
#include "qr_code_item.h"
#include "router.h"
#include "settings.h"
#include "storage.h"
#include "update_check.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <deque>

// A statically linked QML plugin has to be imported by name, or the linker may drop it and the
// Account pages would not load.
Q_IMPORT_QML_PLUGIN(Lingora_AccountPlugin)

namespace lingora::test {
namespace {

// One kind of call of the fake device service: answered at once by `answer`, or left waiting for
// the test to answer it.
template <typename T> struct FakeCall {
    // While this is empty, calls queue up in waiting. A set failing flag wins over it.
    std::function<T()> answer;
    bool failing = false;
    std::deque<Completion<T>> waiting;
    int count = 0;

    void answerWith(T value) {
        // The value is captured by copy, so later calls get the same answer until the test sets
        // another.
        answer = [value] { return value; };
    }
    // Affects later calls only; those already waiting still need answerNext.
    void wait() { answer = nullptr; }
    void answerNext(T value) {
        ASSERT_FALSE(waiting.empty());
        // The entry is copied and taken off the queue before it completes, so a new call made in
        // response joins a queue that no longer holds the answered one.
        auto c = waiting.front();
        waiting.pop_front();
        c.complete(std::move(value));
    }
    QCoro::Task<T> call() {
        // Counted before the outcome is chosen, so failed and unanswered calls count too.
        ++count;
        if (failing) throw AppError(QStringLiteral("Error: unavailable"));
        if (answer) co_return answer();
        Completion<T> c;
        // The queue holds a copy while this coroutine waits on the local object. The two must
        // share one state, or answerNext would complete something nobody awaits.
        waiting.push_back(c);
        auto w = c.wait();
        co_return co_await w;
    }
};

// Gives each request of the account service its own FakeCall, so a test can answer, fail or hold
// back one kind without touching the others. Arguments are recorded at the moment of the call,
// before any answer. Assigning {} to a FakeCall resets its count, its answer and its waiting calls
// together.
class FakeAccountApi final : public AccountApi {
  public:
    QCoro::Task<device::LoginResponse> scanLoginQrGen() override { return qr.call(); }
    QCoro::Task<device::LoginResponse> isLogin() override { return poll.call(); }
    QCoro::Task<std::optional<device::DeviceResponse>> loginSet(QString identifier) override {
        loginIdentifiers << identifier;
        return login.call();
    }
    QCoro::Task<device::DeviceResponse> reg() override { return registration.call(); }
    QCoro::Task<device::EmptyResponse> logout(std::optional<QString> localId) override {
        logoutIds.push_back(localId);
        // Captures the device id as it stands when the logout is requested, which shows whether it
        // had been forgotten by then. No id is recorded as an empty string.
        logoutDeviceIds << Settings::global().deviceId().value_or(QString());
        return logouts.call();
    }
    QCoro::Task<device::OnlineResponse> onlineDevices() override { return online.call(); }
    QCoro::Task<device::UpdateResponse> checkUpdate() override { return update.call(); }
    void clearCachedChannel() override { ++channelClears; }

    FakeCall<device::LoginResponse> qr, poll;
    FakeCall<std::optional<device::DeviceResponse>> login;
    FakeCall<device::DeviceResponse> registration;
    FakeCall<device::EmptyResponse> logouts;
    FakeCall<device::OnlineResponse> online;
    FakeCall<device::UpdateResponse> update;
    QStringList loginIdentifiers;
    std::vector<std::optional<QString>> logoutIds;
    QStringList logoutDeviceIds;
    int channelClears = 0;
};

class RecordingAnalytics final : public Analytics {
  public:
    QCoro::Task<void> initialize() override { co_return; }
    void addEvent(const QString& name, const QVariantMap&) override { names << name; }
    QStringList names;
};

// In these tests code 0 stands for a QR payload or a login still pending, and 200 for a confirmed
// login. The data is then the payload or the account identifier respectively.
device::LoginResponse loginResponse(int code, const QString& data, const QString& message = {}) {
    device::LoginResponse r;
    r.set_code(code);
    r.set_data(data.toStdString());
    r.set_message(message.toStdString());
    return r;
}

device::DeviceResponse deviceRecord(int code, qint64 id) {
    device::DeviceResponse r;
    r.set_code(code);
    r.set_id(id);
    return r;
}

device::OnlineDevice onlineDevice(const QString& localId, const QString& lastTime, const QString& name) {
    device::OnlineDevice d;
    d.set_localid(localId.toStdString());
    d.set_lasttime(lastTime.toStdString());
    d.set_devicename(name.toStdString());
    return d;
}

device::EmptyResponse ok() {
    device::EmptyResponse r;
    r.set_code(0);
    return r;
}

// Base for the tests that use the fake service. The api and analytics pointers refer to objects
// handed over to AccountApi and Runtime, so they serve for inspection and must not be deleted.
class AccountScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        auto a = std::make_unique<FakeAccountApi>();
        api = a.get();
        AccountApi::install(std::move(a));
        auto r = std::make_unique<RecordingAnalytics>();
        analytics = r.get();
        Runtime::setAnalytics(std::move(r));
        AppGlobal& g = Settings::global();
        // Gives the global state a local id, which own() and some tests dereference without a
        // check.
        g.storedAccountRead(Settings::storage().getLocalID(), g.identifier(), g.deviceInfo());
        // This version and the contact below come back as the trailing texts of the about and
        // support rows on the me page.
        g.appVersionRead(QStringLiteral("1.4.0:140"));
        g.supportContactConfigured(QStringLiteral("lingora_help"));
        // The handler writes to this fixture, so the subscription is held as a member and lasts as
        // long as the test needs the count.
        deviceUpdates =
            Runtime::bus().on<DeviceUpdateEvent>([this](const DeviceUpdateEvent&) { ++deviceUpdateCount; });
    }

    // Writes the account both to the stored preferences and to the global state, as the sign-out
    // tests look at both. No login request is made, so the counts in api stay untouched.
    void signIn(const QString& identifier, qint64 id) {
        auto& s = Settings::storage();
        s.preferences().setString(keys::deviceId, identifier);
        s.saveIdentifier(identifier);
        s.saveDeviceInfo(deviceRecord(0, id));
        Settings::global().signedIn(identifier, deviceRecord(0, id));
    }

    // Asks whether the key exists, whatever its value, so a key left behind with an empty value
    // still counts as stored.
    bool stored(const QString& key) { return Settings::storage().preferences().contains(key); }

    FakeAccountApi* api = nullptr;
    RecordingAnalytics* analytics = nullptr;
    Subscription deviceUpdates;
    int deviceUpdateCount = 0;
};

// --- login sheet against voxilo-server ---------------------------------------------------------

class LoginSheetServerTest : public ScreenTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The server must be up, and its LINGORA_* settings applied, before the client is first
        // used, since those settings tell the client where to connect.
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        fillClientIdentity();
        deviceUpdates =
            Runtime::bus().on<DeviceUpdateEvent>([this](const DeviceUpdateEvent&) { ++deviceUpdateCount; });
    }
    void TearDown() override {
        // The screen is torn down while the server still runs, so the client side does not lose
        // its peer first. The variables set by the server return to their old values later, when
        // the fixture member is destroyed.
        ScreenTest::TearDown();
        server.stop();
    }
    // Lets real network traffic arrive without moving virtual time.
    bool waitFor(const std::function<bool()>& condition, qint64 limitMs = 15'000) {
        QElapsedTimer timer;
        timer.start();
        // Two sources of work need a turn: Qt events bring in the replies, and advance(0) runs
        // what is already due on the virtual clock. Virtual time stands still, so no poll interval
        // passes unless the test moves the clock.
        while (!condition() && timer.elapsed() < limitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            clock->advance(0);
        }
        return condition();
    }

    VoxiloServerFixture server;
    Subscription deviceUpdates;
    int deviceUpdateCount = 0;
};

// Takes a login from the QR code to the stored account against the real server. The parameter
// decides whether the QR area is hidden before the confirmation, which must make no difference to
// the outcome.
TEST_P(LoginSheetServerTest, ConfirmedLoginClosesTheSheetWithTheRecordOnce) {
    const bool hideBeforeConfirming = GetParam();
    auto& client = GrpcClient::instance();
    // The client connects first, so that the sheet's QR request has a channel to go out on.
    ASSERT_TRUE(waitFor([&] { return client.initialChannelDone() && client.hasChannel(); }));
    show(QStringLiteral("App/MorePage.qml"));

    // Spawned and not awaited, because the task ends only when the sheet closes and the steps
    // below need it open.
    auto result = spawn(LoginUtil::showLoginPicker());
    pump();
    ASSERT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("login")});
    auto* picker = controller<LoginController>(QStringLiteral("loginController"));
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(shown(QStringLiteral("qrArea")));

    click(QStringLiteral("qrToggle"));
    // Both are needed: the payload to confirm, and a running poll timer for the clock to trigger.
    ASSERT_TRUE(waitFor([&] { return picker->hasPayload() && picker->polling(); }));
    EXPECT_TRUE(shown(QStringLiteral("qrCode")));
    EXPECT_TRUE(shown(QStringLiteral("qrCaption")));
    EXPECT_GT(property(QStringLiteral("qrCode"), "modules").toInt(), 0);
    const QString payload = picker->payload();
    if (hideBeforeConfirming) {
        click(QStringLiteral("qrToggle"));
        EXPECT_FALSE(shown(QStringLiteral("qrArea")));
    }

    ASSERT_TRUE(server.confirmLogin(payload, QStringLiteral("alice")));
    // The confirmation is already in place, so a single interval is enough: its one poll finds the
    // login confirmed. The reply itself arrives in real time, which the next line waits for.
    clock->advance(LoginController::pollIntervalMs);
    ASSERT_TRUE(waitFor([&] { return result->done; }));
    // The outer value shows that the task ended with a result, the inner one that this result is a
    // record and not a cancelled sheet.
    ASSERT_TRUE(result->value && result->value->has_value());
    const device::DeviceResponse record = **result->value;
    EXPECT_GT(record.id(), 0);
    EXPECT_EQ(Dialogs::instance().openCount(), 0);

    // The identifier has to agree in the global state, the device id preference and the storage,
    // or a later start would see a different account.
    const QString identifier = Settings::global().identifier().value_or(QString());
    EXPECT_FALSE(identifier.isEmpty());
    EXPECT_EQ(Settings::storage().preferences().getString(keys::deviceId), identifier);
    EXPECT_EQ(Settings::storage().getIdentifier(), identifier);
    EXPECT_EQ(Settings::global().clientId(), QString::number(record.id()));

    // Later ticks neither poll nor complete again.
    for (int i = 0; i < 3; ++i)
        clock->advance(LoginController::pollIntervalMs);
    // Watches 300 ms of real time for a second event that must not come. The next line also rules
    // out that there was none.
    EXPECT_FALSE(waitFor([&] { return deviceUpdateCount > 1; }, 300));
    EXPECT_EQ(deviceUpdateCount, 1);
}

// Bool() runs the test twice, with the QR area shown and with it hidden.
INSTANTIATE_TEST_SUITE_P(QrAreaShownOrHidden, LoginSheetServerTest, ::testing::Bool());

// --- login sheet with a fake device service ----------------------------------------------------

class LoginSheetTest : public AccountScreenTest {
  protected:
    // Opens the sheet over the more page and returns the outcome, which stays pending while the
    // sheet is open. The QR area starts hidden, so no payload has been requested yet.
    std::shared_ptr<Outcome<std::optional<device::DeviceResponse>>> openSheet() {
        show(QStringLiteral("App/MorePage.qml"));
        auto result = spawn(LoginUtil::showLoginPicker());
        pump();
        picker = controller<LoginController>(QStringLiteral("loginController"));
        // An ASSERT needs a function that returns void, so a missing controller is only recorded
        // here.
        EXPECT_NE(picker, nullptr);
        return result;
    }
    LoginController* picker = nullptr;
};

// Follows the QR area through show, hide, show and a tap on the code. Each showing and the tap
// request a payload, while polling goes on with one timer throughout.
TEST_F(LoginSheetTest, ShowHideShowRequestsTwoPayloadsAndKeepsOnePollTimer) {
    openSheet();
    click(QStringLiteral("appleLoginButton"));
    EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("暂不支持apple登录,请点击下方扫码登录"));
    EXPECT_EQ(api->qr.count, 0);

    // Code 0 keeps the login pending, so polls can be counted without one of them ending the
    // sheet.
    api->poll.answerWith(loginResponse(0, {}, QStringLiteral("waiting")));
    click(QStringLiteral("qrToggle"));
    EXPECT_TRUE(shown(QStringLiteral("qrSpinner")));
    // The QR request has no answer yet, so even a whole interval must pass without a poll.
    pump(LoginController::pollIntervalMs);
    EXPECT_EQ(api->poll.count, 0) << "polling starts once the payload has been answered";
    api->qr.answerNext(loginResponse(0, QStringLiteral("https://lingora.example/login?token=one")));
    pump();
    EXPECT_EQ(property(QStringLiteral("qrCode"), "text").toString(),
              QStringLiteral("https://lingora.example/login?token=one"));
    EXPECT_FALSE(shown(QStringLiteral("qrSpinner")));

    click(QStringLiteral("qrToggle"));
    EXPECT_FALSE(shown(QStringLiteral("qrArea")));
    pump(LoginController::pollIntervalMs);
    EXPECT_EQ(api->poll.count, 1) << "hiding the code keeps polling";

    click(QStringLiteral("qrToggle"));
    EXPECT_EQ(api->qr.count, 2);
    EXPECT_TRUE(shown(QStringLiteral("qrSpinner")));
    api->qr.answerNext(loginResponse(0, QStringLiteral("https://lingora.example/login?token=two")));
    pump();
    EXPECT_EQ(property(QStringLiteral("qrCode"), "text").toString(),
              QStringLiteral("https://lingora.example/login?token=two"));
    // Counted from here, so that polls made while the second payload was on its way do not matter.
    const int before = api->poll.count;
    pump(2 * LoginController::pollIntervalMs);
    // Two intervals give two polls. A second timer left over from the first showing would have
    // made it four.
    EXPECT_EQ(api->poll.count, before + 2) << "one poll per tick: a single timer";

    // Tapping the code asks for a new one; polling goes on meanwhile.
    settleScene(); // lets the column lay out the code it now shows
    click(QStringLiteral("qrCode"));
    EXPECT_EQ(api->qr.count, 3);
    EXPECT_TRUE(shown(QStringLiteral("qrSpinner")));
    pump(LoginController::pollIntervalMs);
    EXPECT_EQ(api->poll.count, before + 3);
}

// The first round completes the login with a record, the second with none. In both the sheet
// closes once and hands back what loginSet gave.
TEST_F(LoginSheetTest, ConfirmationCompletesOnceAndClosesWithItsResult) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "record stored" : "completion failed");
        api->qr.answerWith(loginResponse(0, QStringLiteral("payload")));
        // Clears the count and the answer of the previous round, so the expectation of one poll
        // holds in both rounds.
        api->poll = {};
        api->poll.answerWith(loginResponse(200, QStringLiteral("acct-1"), QStringLiteral("登录成功")));
        // Without an answer loginSet stays open, which lets the test look at the sheet between the
        // confirmation and its completion.
        api->login = {};
        api->loginIdentifiers.clear();
        auto result = openSheet();
        click(QStringLiteral("qrToggle"));
        pump(LoginController::pollIntervalMs);
        EXPECT_EQ(api->loginIdentifiers, QStringList{QStringLiteral("acct-1")});
        EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("登录成功"));

        // Three more intervals pass while loginSet is unanswered. The counts of one show that
        // polling stopped at the confirmation and that the completion was not started again.
        pump(3 * LoginController::pollIntervalMs);
        EXPECT_EQ(api->poll.count, 1);
        EXPECT_EQ(api->login.count, 1);
        EXPECT_FALSE(result->done);

        // The fake loginSet changes no settings, so the signed-in state is set by hand before its
        // answer arrives.
        if (stored) Settings::global().signedIn(QStringLiteral("acct-1"), deviceRecord(0, 42));
        api->login.answerNext(stored ? std::optional(deviceRecord(0, 42)) : std::nullopt);
        pump();
        ASSERT_TRUE(result->done);
        EXPECT_EQ(Dialogs::instance().openCount(), 0);
        ASSERT_TRUE(result->value);
        EXPECT_EQ(result->value->has_value(), stored);
        if (stored) EXPECT_EQ((*result->value)->id(), 42);
        // Lets the second round start signed out.
        Settings::global().signedOut();
    }
}

// Closes the sheet while a poll is still unanswered, then lets that poll report a confirmed login.
// The late answer must neither start loginSet nor wake the timer.
TEST_F(LoginSheetTest, NothingCompletesAfterTheSheetHasClosed) {
    api->qr.answerWith(loginResponse(0, QStringLiteral("payload")));
    auto result = openSheet();
    click(QStringLiteral("qrToggle"));
    pump(LoginController::pollIntervalMs);
    ASSERT_EQ(api->poll.count, 1);
    pump(LoginController::pollIntervalMs);
    EXPECT_EQ(api->poll.count, 1) << "a tick is skipped while the poll is unanswered";

    click(QStringLiteral("loginClose"));
    ASSERT_TRUE(result->done);
    // Closing by hand ends the task normally, with an empty optional as its value.
    EXPECT_FALSE(result->value->has_value());
    EXPECT_EQ(Dialogs::instance().openCount(), 0);

    // Answers the poll that has been waiting since before the close.
    api->poll.answerNext(loginResponse(200, QStringLiteral("acct-1"), QStringLiteral("登录成功")));
    pump(3 * LoginController::pollIntervalMs);
    EXPECT_EQ(api->login.count, 0);
    EXPECT_EQ(api->poll.count, 1);
}

// --- QR encoding ---------------------------------------------------------------------------------

// The 15-bit format words of a QR code: 5 data bits (error correction level, mask) with their BCH code.
int formatWord(int data) {
    // Long division in binary: wherever the remainder has a bit at 14 down to 10, the generator is
    // shifted under it and subtracted by XOR, which leaves 10 check bits. Data 8 starts as 0x2000,
    // becomes 0x09B8 at bit 13 and 0x03D6 at bit 11, and with the data in front gives 0x23D6.
    int rem = data << 10;
    for (int bit = 14; bit >= 10; --bit)
        if (rem & (1 << bit)) rem ^= 0x537 << (bit - 10);
    // The fixed mask is applied last: 0x23D6 becomes 0x77C4. It also keeps data 0 from giving a
    // word with no dark module.
    return ((data << 10) | rem) ^ 0x5412;
}

// The error-correction bits of the format information beside the top-left finder, or -1.
int errorCorrectionBits(const QrMatrix& m) {
    // Column 6 in the row and row 6 in the column are left out, because the timing patterns run
    // there.
    const std::pair<int, int> cells[] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                                         {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
    int found = -1;
    // Tries both orders of row and column and both bit orders, so the check does not depend on how
    // QrMatrix::at takes its arguments.
    for (const bool transposed : {false, true}) {
        for (const bool msbFirst : {false, true}) {
            int word = 0;
            for (int i = 0; i < 15; ++i) {
                const auto [r, c] = cells[i];
                const bool dark = transposed ? m.at(c, r) : m.at(r, c);
                if (dark) word |= 1 << (msbFirst ? 14 - i : i);
            }
            // A reading counts when it equals one of the 32 valid words exactly; no bit errors are
            // tolerated.
            for (int data = 0; data < 32; ++data)
                if (formatWord(data) == word) {
                    // The upper two data bits are the level and the lower three the mask: 0b01101
                    // is level 01 with mask 5. Readings that agree on the level are fine, while
                    // two different levels make the result ambiguous.
                    if (found >= 0 && found != data >> 3) return -1;
                    found = data >> 3;
                }
        }
    }
    return found;
}

bool finderAt(const QrMatrix& m, int top, int left) {
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            // The distance from the centre, counted in square rings. Rings 0 and 1 form the dark
            // core, ring 2 is light and ring 3 is the dark border: (0, 0) lies on ring 3 and is
            // dark, (1, 3) lies on ring 2 and is light.
            const int ring = std::max(std::abs(r - 3), std::abs(c - 3));
            if (m.at(top + r, left + c) != (ring != 2)) return false;
        }
    return true;
}

TEST(QrEncoder, EncodesLevelLWithTheSmallestVersion) {
    // A positive size must match exactly. With -1 the text has to be encodable, but its size is
    // checked for its form only.
    const struct {
        QString text;
        int size; // 0: not encodable
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abcdefghijklmnopq"), 21},  // 17 bytes: the most version 1 holds at level L
        {QStringLiteral("abcdefghijklmnopqr"), 25}, // one more byte needs version 2
        {QStringLiteral("https://lingora.example/login/confirm?token=9f1c2d3e4b5a69788796a5b4c3d2e1f0"), -1},
        {QString(3000, QLatin1Char('a')), 0}, // beyond version 40
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        const QrMatrix m = encodeQr(c.text);
        if (c.size == 0) {
            EXPECT_EQ(m.size, 0);
            continue;
        }
        if (c.size > 0) EXPECT_EQ(m.size, c.size);
        // Stops here on an empty or tiny matrix, since the finder checks below would otherwise
        // index outside it.
        ASSERT_GE(m.size, 21);
        // Version v has 17 + 4v modules a side, so version 1 gives 21 and version 2 gives 25.
        EXPECT_EQ((m.size - 17) % 4, 0);
        EXPECT_TRUE(finderAt(m, 0, 0));
        EXPECT_TRUE(finderAt(m, 0, m.size - 7));
        // Three corners carry a finder pattern; the bottom right one has none.
        EXPECT_TRUE(finderAt(m, m.size - 7, 0));
        EXPECT_EQ(errorCorrectionBits(m), 0b01) << "level L";
    }
}

// --- me page --------------------------------------------------------------------------------------

class MePageTest : public AccountScreenTest {};

// A device update event makes the page register after a delay, and the answer 401 must end the
// session both in storage and in the global state.
TEST_F(MePageTest, RegistrationAnswered401SignsOutAndShowsLogin) {
    signIn(QStringLiteral("acct-1"), 123);
    // Copied beforehand, to show that the local id outlives the sign-out while the account keys
    // go.
    const QString localId = *Settings::global().localId();
    show(QStringLiteral("Account/MePage.qml"));
    EXPECT_EQ(text(QStringLiteral("userCardText")), QStringLiteral("UID: 123"));

    api->registration.answerWith(deviceRecord(401, 0));
    DeviceUpdateEvent{}.push();
    // Stops 10 ms short of the delay and then goes 10 ms past it: with a delay of 200 ms, nothing
    // at 190 and one request at 210.
    pump(MeController::deviceUpdateDelayMs - 10);
    EXPECT_EQ(api->registration.count, 0);
    pump(20);
    EXPECT_EQ(api->registration.count, 1);
    EXPECT_EQ(text(QStringLiteral("userCardText")), QStringLiteral("点击登录"));
    for (const QString& key : {keys::deviceId, keys::deviceInfo, keys::identifier})
        EXPECT_FALSE(stored(key)) << key.toStdString();
    EXPECT_EQ(Settings::storage().preferences().getString(keys::localId), localId);
    EXPECT_FALSE(Settings::global().identifier());
    EXPECT_FALSE(Settings::global().deviceInfo());
}

// A successful registration replaces the record in the global state, in storage and on the card. A
// failed one must leave all three as they were.
TEST_F(MePageTest, RegistrationKeepsTheRecordAndAFailureLeavesIt) {
    signIn(QStringLiteral("acct-1"), 123);
    show(QStringLiteral("Account/MePage.qml"));
    EXPECT_EQ(property(QStringLiteral("interpretationRow"), "trailingText").toString(),
              QStringLiteral("英语 (美国) ➞ 普通话 (简体中文)"));

    api->registration.answerWith(deviceRecord(0, 456));
    DeviceUpdateEvent{}.push();
    pump(MeController::deviceUpdateDelayMs + 10);
    EXPECT_EQ(Settings::global().clientId(), QStringLiteral("456"));
    EXPECT_EQ(Settings::storage().getDeviceInfo()->id(), 456);
    EXPECT_EQ(text(QStringLiteral("userCardText")), QStringLiteral("UID: 456"));

    // The failing flag wins over the answer set above. The count still rises to 2, which proves
    // that the request was made and not merely left out.
    api->registration.failing = true;
    DeviceUpdateEvent{}.push();
    pump(MeController::deviceUpdateDelayMs + 10);
    EXPECT_EQ(api->registration.count, 2);
    EXPECT_EQ(Settings::storage().getDeviceInfo()->id(), 456);
    EXPECT_EQ(text(QStringLiteral("userCardText")), QStringLiteral("UID: 456"));
}

// A change of connection drops the cached channel at once in both rounds. Only the round without a
// record goes on to register, and not before the reconnect delay.
TEST_F(MePageTest, ConnectivityChangeDropsTheChannelAndReloadsOnlyWithoutARecord) {
    for (const bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord ? "record held" : "no record");
        if (withRecord)
            signIn(QStringLiteral("acct-1"), 123);
        else
            Settings::global().signedOut();
        // Resets the count as well as the answer, so each round counts from zero.
        api->registration = {};
        api->registration.answerWith(deviceRecord(0, 9));
        api->channelClears = 0;
        show(QStringLiteral("Account/MePage.qml"));

        ConnectivityChangedEvent{.connected = true}.push();
        pump();
        EXPECT_EQ(api->channelClears, 1);
        EXPECT_EQ(api->registration.count, 0);
        pump(MeController::reconnectDelayMs + 10);
        EXPECT_EQ(api->registration.count, withRecord ? 0 : 1);
        // Removes this round's page, so that it cannot react to the next round's event and add to
        // the counts.
        delete window.data();
    }
}

TEST_F(MePageTest, RowTitlesStartAtOneLineWhateverTheirGlyph) {
    for (const QSize size : {QSize(360, 690), QSize(600, 800), QSize(1280, 900)}) {
        SCOPED_TRACE(size.width());
        show(QStringLiteral("Account/MePage.qml"), {}, size);
        const QStringList rows = {"interpretationRow", "selfCheckRow", "networkRow",  "moreRow",
                                  "rateRow",           "shareRow",     "feedbackRow", "supportRow",
                                  "websiteRow",        "aboutRow"};
        // The first row sets the line for the others. Scene coordinates make titles from different
        // rows comparable, and half a pixel allows for rounding.
        const qreal x = item(rows.first() + "Title")->mapToScene({0, 0}).x();
        for (const QString& row : rows)
            EXPECT_NEAR(item(row + "Title")->mapToScene({0, 0}).x(), x, 0.5) << row.toStdString();
    }
}

// Goes through the rows of the me page: some open a route, some an address, and the share and
// support rows use the share sheet and the clipboard.
TEST_F(MePageTest, EntriesOpenTheirRoutesAndAddresses) {
    show(QStringLiteral("Account/MePage.qml"));
    const struct {
        const char* row;
        const char* route;
    } routes[] = {
        {"selfCheckRow", "/net_check"}, {"networkRow", "/networkSelectionPage"}, {"moreRow", "/more"}};
    for (const auto& r : routes) {
        click(QString::fromLatin1(r.row));
        EXPECT_EQ(Router::instance().currentRoute(), QString::fromLatin1(r.route));
        Router::instance().pop();
        settleScene(400); // the stack takes no input during its transition
    }

    click(QStringLiteral("rateRow"));
    click(QStringLiteral("feedbackRow"));
    click(QStringLiteral("websiteRow"));
    // The addresses are compared in the order of the clicks above.
    EXPECT_EQ(urls->opened, (QList<QUrl>{QUrl(QStringLiteral("https://lingora.example/store")),
                                         QUrl(QStringLiteral("https://lingora.example/faq")),
                                         QUrl(QStringLiteral("https://lingora.example"))}));
    EXPECT_EQ(property(QStringLiteral("feedbackRow"), "subtitle").toString(),
              QStringLiteral("有新需求也可以提～"));

    // The pages opened above measure the lines (events of their own); the rows record one click.
    click(QStringLiteral("shareRow"));
    EXPECT_EQ(analytics->names.filter(QStringLiteral("click_")), QStringList{QStringLiteral("click_share")});
    ASSERT_EQ(share->texts.size(), 1);
    EXPECT_EQ(
        share->texts[0],
        QStringLiteral("Lingora是一款专为在英美、港澳、德、意、法及其他西方国家的留学生设计的实时翻译应用。"
                       "无论是课堂学习还是日常交流，Lingora都致力于帮助您轻松应对语言障碍，提升学习效率。"
                       "https://lingora.example"));
    auto* row = item(QStringLiteral("shareRow"));
    // The share sheet is anchored to the tapped row: 180 is the middle of the 360 wide window, and
    // the height is the row's own middle in scene coordinates.
    EXPECT_EQ(share->anchor.x(), 180);
    EXPECT_NEAR(share->anchor.y(), row->mapToScene(QPointF(0, row->height() / 2)).y(), 1);

    EXPECT_EQ(property(QStringLiteral("supportRow"), "trailingText").toString(),
              QStringLiteral("lingora_help"));
    click(QStringLiteral("supportRow"));
    EXPECT_EQ(clipboard->text, QStringLiteral("lingora_help"));
    EXPECT_EQ(NoticeCenter::installed().toastText(),
              QStringLiteral("已复制客服微信号，请打开微信添加朋友以联系客服。"));
}

// Checks that the picker opens without its translate switch, and that closing it reloads the
// record without a device update event.
TEST_F(MePageTest, InterpretationSettingsOpensThePickerAndReloadsWhenItCloses) {
    QVariantMap pickerProps;
    QObject::connect(&Dialogs::instance(), &Dialogs::openRequested,
                     [&](int, const QString& kind, const QUrl&, const QVariantMap& props) {
                         if (kind == QLatin1String("picker")) pickerProps = props;
                     });
    api->registration.answerWith(deviceRecord(0, 5));
    show(QStringLiteral("Account/MePage.qml"));
    click(QStringLiteral("interpretationRow"));
    // Compared as a variant, because a property that was not passed at all would also convert to
    // false.
    EXPECT_EQ(pickerProps.value(QStringLiteral("showTranslateSwitch")), QVariant(false));
    // A negative id means that no picker is open. Nothing is finished then, and the count below
    // fails the test.
    if (const int id = Dialogs::instance().newest(QStringLiteral("picker")); id >= 0)
        Dialogs::instance().finish(id, {});
    pump();
    EXPECT_EQ(api->registration.count, 1);
}

TEST_F(MePageTest, AboutBoxIsClearedWithEverythingOnTheOverlay) {
    show(QStringLiteral("Account/MePage.qml"));
    EXPECT_EQ(property(QStringLiteral("aboutRow"), "trailingText").toString(), QStringLiteral("1.4.0:140"));
    click(QStringLiteral("aboutRow"));
    ASSERT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("about")});
    EXPECT_DOUBLE_EQ(property(QStringLiteral("aboutBox"), "width").toDouble(), 306);
    EXPECT_LE(property(QStringLiteral("aboutText"), "height").toDouble(), 300);

    // A toast is put up next to the about box, so that closing the box can be seen to clear both.
    NoticeCenter::installed().showToast(QStringLiteral("hello"));
    click(QStringLiteral("aboutClose"));
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_FALSE(NoticeCenter::installed().toastVisible());
}

// Signs out on the account page and follows the way back to the me page, where two registrations
// start on their own.
TEST_F(MePageTest, SigningOutOnTheAccountPageShowsLoginBackOnTheMePage) {
    signIn(QStringLiteral("acct-1"), 123);
    api->online.answerWith({});
    api->logouts.answerWith(ok());
    show(QStringLiteral("Account/MePage.qml"));

    click(QStringLiteral("userCard"));
    ASSERT_EQ(Router::instance().currentRoute(), QStringLiteral("/account"));
    settleScene(400);
    click(QStringLiteral("signOutButton"));
    // An empty id asks the service to log out this device; taking another one offline passes that
    // device's local id.
    EXPECT_EQ(api->logoutIds, (std::vector<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(Router::instance().currentRoute(), Router::initialRoute);
    for (const QString& key : {keys::deviceId, keys::deviceInfo, keys::identifier})
        EXPECT_FALSE(stored(key)) << key.toStdString();
    EXPECT_EQ(deviceUpdateCount, 1);
    EXPECT_EQ(text(QStringLiteral("userCardText")), QStringLiteral("点击登录"));

    // Back on the me page it registers again at once, and 200 ms after the sign-out's event.
    EXPECT_EQ(api->registration.count, 1);
    pump(MeController::deviceUpdateDelayMs + 10);
    EXPECT_EQ(api->registration.count, 2);
    // One answer for each waiting call. A record with id 0 does not count as signed in, so the
    // card keeps asking for a login.
    api->registration.answerNext(deviceRecord(0, 0));
    api->registration.answerNext(deviceRecord(0, 0));
    pump();
    EXPECT_EQ(text(QStringLiteral("userCardText")), QStringLiteral("点击登录"));
}

// --- account page ---------------------------------------------------------------------------------

class AccountPageTest : public AccountScreenTest {
  protected:
    // Builds the reply to a device list request. A code other than 0 marks it as refused, whatever
    // the list holds.
    device::OnlineResponse devices(std::initializer_list<device::OnlineDevice> list, int code = 0) {
        device::OnlineResponse r;
        r.set_code(code);
        for (const auto& d : list)
            *r.add_devices() = d;
        return r;
    }
    // Relies on the local id that SetUp put into the global state.
    QString own() const { return *Settings::global().localId(); }
};

TEST(OnlineDeviceRows, TitleAndLastOnlineRules) {
    const QString own = QStringLiteral("0123456789abcdef0123456789abcdef");
    // This device's own id is replaced by a label and not shortened, although it is longer than 15
    // characters.
    const struct {
        QString localId;
        QString title;
    } titles[] = {
        {own, QStringLiteral("当前设备")},
        {QStringLiteral("abcdefghij0123456789"), QStringLiteral("abcdefghij01234")}, // 20 → first 15
        {QStringLiteral("abcdefghij0123"), QStringLiteral("abcdefghij0123")},        // 14 → whole
        {QStringLiteral("abcdefghij01234"), QStringLiteral("abcdefghij01234")},
    };
    for (const auto& t : titles)
        EXPECT_EQ(OnlineDeviceModel::title(t.localId, own), t.title) << t.localId.toStdString();

    // Either a space or a T may stand between date and time, and the date alone is shown. An empty
    // or unreadable time leaves the label with nothing after it.
    const struct {
        const char* lastTime;
        const char* shown;
    } dates[] = {
        {"2024-03-05 08:09:10", "上次在线：2024-03-05"},
        {"2024-11-20T23:59:00", "上次在线：2024-11-20"},
        {"", "上次在线："},
        {"yesterday", "上次在线："},
    };
    for (const auto& d : dates)
        EXPECT_EQ(OnlineDeviceModel::lastOnline(QString::fromUtf8(d.lastTime)), QString::fromUtf8(d.shown))
            << d.lastTime;
}

TEST_F(AccountPageTest, ListsTheDevicesAndKeepsThemWhenAReloadFails) {
    api->online.answerWith(devices({onlineDevice(own(), "2024-03-05 08:09:10", "未知"),
                                    onlineDevice("abcdefghij0123456789", "", "iPhone")}));
    show(QStringLiteral("Account/AccountPage.qml"));
    auto* page = controller<AccountController>(QStringLiteral("accountController"));
    ASSERT_NE(page, nullptr);
    // Watches the model through the reloads below and aborts the test as soon as its signals and
    // its contents disagree.
    QAbstractItemModelTester tester(page->devices(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(text(QStringLiteral("deviceTitle_0")), QStringLiteral("当前设备"));
    EXPECT_EQ(property(QStringLiteral("deviceTitle_0"), "color").value<QColor>(),
              QColor(QStringLiteral("#1F3A93")));
    EXPECT_EQ(text(QStringLiteral("deviceLastOnline_0")), QStringLiteral("上次在线：2024-03-05"));
    EXPECT_EQ(text(QStringLiteral("deviceName_0")), QStringLiteral("未知"));
    EXPECT_EQ(text(QStringLiteral("deviceTitle_1")), QStringLiteral("abcdefghij01234"));
    EXPECT_EQ(text(QStringLiteral("deviceLastOnline_1")), QStringLiteral("上次在线："));
    EXPECT_TRUE(shown(QStringLiteral("deviceLimitNote")));
    EXPECT_DOUBLE_EQ(property(QStringLiteral("signOutButton"), "width").toDouble(), 360 * 0.7);
    EXPECT_DOUBLE_EQ(property(QStringLiteral("signOutButton"), "height").toDouble(), 50);

    // Two kinds of failure follow: a call that throws, then a reply with code 1 and an empty list.
    // Neither may clear the two rows already shown.
    api->online.failing = true;
    page->reload();
    pump();
    api->online.failing = false;
    api->online.answerWith(devices({}, 1));
    page->reload();
    pump();
    EXPECT_EQ(page->devices()->rowCount(), 2);

    api->online.answerWith(devices({onlineDevice("other-device", "2024-01-01 00:00:00", "Mac")}));
    page->reload();
    pump();
    EXPECT_EQ(text(QStringLiteral("deviceTitle_0")), QStringLiteral("other-device"));
    // One request for opening the page and one for each of the three reloads.
    EXPECT_EQ(api->online.count, 4);
}

// Row 0 is this device and row 1 another. The action on the first gives only a toast, while the
// second asks for confirmation, logs that device out and loads the list again.
TEST_F(AccountPageTest, TakingOfflineRefusesThisDeviceAndAsksForAnother) {
    api->online.answerWith(
        devices({onlineDevice(own(), "", "未知"), onlineDevice("other-device", "", "Mac")}));
    api->logouts.answerWith(ok());
    show(QStringLiteral("Account/AccountPage.qml"));

    swipe(QStringLiteral("deviceRow_0"), -150);
    // Lets the swipe come to rest, so the click lands on the revealed action.
    settleScene(400);
    click(QStringLiteral("offlineAction_0"));
    EXPECT_EQ(NoticeCenter::installed().toastText(),
              QStringLiteral("不能下线当前设备,如需下线,请点击退出登录"));
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_TRUE(api->logoutIds.empty());

    swipe(QStringLiteral("deviceRow_1"), -150);
    settleScene(400);
    click(QStringLiteral("offlineAction_1"));
    ASSERT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("confirm")});
    EXPECT_EQ(text(QStringLiteral("dialogTitle")), QStringLiteral("系统提示"));
    EXPECT_EQ(text(QStringLiteral("dialogContent")), QStringLiteral("确定要将此设备下线吗?"));
    EXPECT_EQ(text(QStringLiteral("dialogConfirm")), QStringLiteral("确定"));
    click(QStringLiteral("dialogConfirm"));
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_EQ(api->logoutIds, (std::vector<std::optional<QString>>{QStringLiteral("other-device")}));
    // The second request is the reload after the logout.
    EXPECT_EQ(api->online.count, 2);
}

// Fixes the order of a deletion: the device id goes first, then the logout is sent, and the rest
// of the account is cleared only after the answer. Cancelling records its event and changes
// nothing.
TEST_F(AccountPageTest, DeregisterForgetsTheDeviceBeforeSigningOut) {
    signIn(QStringLiteral("acct-1"), 123);
    api->online.answerWith(devices({}));
    show(QStringLiteral("Account/AccountPage.qml"));

    click(QStringLiteral("deregisterCard"));
    ASSERT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("deregister")});
    EXPECT_EQ(text(QStringLiteral("dialogTitle")), QStringLiteral("您确定要注销吗？"));
    click(QStringLiteral("dialogCancel"));
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_EQ(analytics->names, QStringList{QStringLiteral("cancel_deregister")});
    EXPECT_TRUE(stored(keys::identifier));

    click(QStringLiteral("deregisterCard"));
    click(QStringLiteral("dialogConfirm"));
    // No answer is set for the logout, so the test can look at the state while the request is
    // still open.
    ASSERT_EQ(api->logoutIds.size(), 1u);
    EXPECT_EQ(api->logoutDeviceIds, QStringList{QString()}) << "the logout carries no device id";
    EXPECT_FALSE(stored(keys::deviceId));
    EXPECT_TRUE(stored(keys::identifier)) << "signed out only after the server has answered";
    EXPECT_EQ(Dialogs::instance().openCount(), 1);

    api->logouts.answerNext(ok());
    pump();
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_EQ(analytics->names,
              (QStringList{QStringLiteral("cancel_deregister"), QStringLiteral("deregister")}));
    EXPECT_FALSE(stored(keys::identifier));
    EXPECT_FALSE(stored(keys::deviceInfo));
    EXPECT_FALSE(Settings::global().identifier());
    // The whole deletion announces the change of device once, as an ordinary sign-out does.
    EXPECT_EQ(deviceUpdateCount, 1);
    EXPECT_TRUE(item(QStringLiteral("signOutButton"))) << "the account page stays";
}

// Escape and a click outside must neither close the dialog nor record an event, unless it was
// opened with the dismissible property.
TEST_F(AccountPageTest, TheDeletionDialogClosesOnlyThroughItsActions) {
    signIn(QStringLiteral("acct-1"), 123);
    api->online.answerWith(devices({}));
    show(QStringLiteral("Account/AccountPage.qml"));
    click(QStringLiteral("deregisterCard"));
    settleScene();
    pressKey(Qt::Key_Escape);
    // A point near the window's corner, outside the dialog's box.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    pump();
    EXPECT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("deregister")});
    EXPECT_TRUE(analytics->names.isEmpty());
    click(QStringLiteral("dialogCancel"));
    EXPECT_EQ(Dialogs::instance().openCount(), 0);
    EXPECT_EQ(analytics->names, QStringList{QStringLiteral("cancel_deregister")});

    // Opened as dismissible, Escape or a tap outside is its cancel action.
    for (const bool escape : {true, false}) {
        analytics->names.clear();
        auto closed = spawn(
            Dialogs::instance().open(QStringLiteral("deregister"), {{QStringLiteral("dismissible"), true}}));
        pump();
        settleScene();
        if (escape)
            pressKey(Qt::Key_Escape);
        else
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        pump();
        ASSERT_TRUE(closed->done) << escape;
        // False is the result of the cancel action, so the caller need not tell a dismissal from a
        // press of the button.
        EXPECT_EQ(*closed->value, QVariant(false));
        EXPECT_EQ(analytics->names, QStringList{QStringLiteral("cancel_deregister")});
        EXPECT_TRUE(stored(keys::identifier));
    }
}

// Lays out seven account screens at two window sizes and checks that nothing overflows. The
// contents are chosen long on purpose: a wide support contact, twelve devices and a full payload.
TEST_F(AccountPageTest, AccountScreensFitTheDesignSizeAndTheMainWindow) {
    // Replaces the short contact from SetUp, since only a long one shows whether the row would cut
    // it.
    Settings::global().supportContactConfigured(QStringLiteral("support@lingora.example"));
    device::OnlineResponse many;
    for (int i = 0; i < 12; ++i)
        *many.add_devices() =
            onlineDevice(QStringLiteral("device-%1-0123456789abcdef").arg(i), "2024-03-05 08:09:10", "未知");
    api->online.answerWith(many);
    api->qr.answerWith(
        loginResponse(0, QStringLiteral("https://lingora.example/login?token=9f1c2d3e4b5a6978")));
    // Left unanswered, so that neither a login nor a new record changes a screen while it is being
    // measured.
    api->poll.wait();
    api->registration.wait();

    const struct {
        const char* what;
        bool signedIn;
        QString screen;
        // Runs after the page has settled and opens what lies over it, or checks something
        // particular to that screen.
        std::function<void()> then;
    } screens[] = {
        {"me, signed out", false, QStringLiteral("Account/MePage.qml"), [] {}},
        {"me, signed in", true, QStringLiteral("Account/MePage.qml"),
         [this] {
             // Only the languages are cut to 35 % of the window; the support contact shows whole.
             auto* languages = item(QStringLiteral("interpretationRowTrailing"));
             ASSERT_NE(languages, nullptr);
             // 35 % of the window is 126 at a width of 360 and 210 at 600; the half pixel allows
             // for rounding.
             EXPECT_LE(languages->width(), window->width() * 0.35 + 0.5);
             EXPECT_FALSE(property(QStringLiteral("supportRowTrailing"), "truncated").toBool());
         }},
        {"the login sheet with its QR code", false, QStringLiteral("Account/MePage.qml"),
         [this] {
             spawn(Dialogs::instance().open(QStringLiteral("login")));
             pump();
             click(QStringLiteral("qrToggle"));
             EXPECT_TRUE(shown(QStringLiteral("qrCode")));
             expectWhollyShown(QStringLiteral("qrToggle"));
         }},
        {"the about box", true, QStringLiteral("Account/MePage.qml"),
         [] { spawn(Dialogs::instance().open(QStringLiteral("about"))); }},
        {"the account page with 12 devices", true, QStringLiteral("Account/AccountPage.qml"),
         [this] { expectScrolls(QStringLiteral("accountList")); }},
        {"the deletion dialog", true, QStringLiteral("Account/AccountPage.qml"),
         [this] { click(QStringLiteral("deregisterCard")); }},
        {"the update offer", true, QStringLiteral("App/MorePage.qml"),
         [] {
             spawn(Dialogs::instance().open(
                 QStringLiteral("update"),
                 {{QStringLiteral("title"), QStringLiteral("发现新版本 1.2.0")},
                  {QStringLiteral("description"),
                   QStringLiteral("修复了若干问题，提升了同传的稳定性，并改进了线路选择。")},
                  {QStringLiteral("url"), QStringLiteral("https://lingora.example/download")}}));
         }},
    };
    for (const QSize size : {QSize(360, 690), QSize(600, 800)}) {
        for (const auto& s : screens) {
            SCOPED_TRACE(s.what);
            // Set again for each screen, because the account state carries over from the one
            // before.
            if (s.signedIn)
                signIn(QStringLiteral("acct-1"), 123);
            else
                run(LoginUtil::cleanAccount());
            ASSERT_NE(show(s.screen, {}, size), nullptr);
            settleScene(50);
            s.then();
            // Starts what the step has spawned, such as a dialog, before the scene gets time to
            // settle and is measured.
            pump();
            settleScene(100);
            expectFits(QString::fromUtf8(s.what));
        }
    }
}

// --- update dialog --------------------------------------------------------------------------------

class UpdateDialogTest : public AccountScreenTest {
  protected:
    // Code 200 makes the reply an offer. With code 0 the same title and address must be ignored.
    device::UpdateResponse offer(int code, const QString& url) {
        device::UpdateResponse r;
        r.set_code(code);
        r.set_title("发现新版本");
        r.set_description("修复了若干问题");
        r.set_url(url.toStdString());
        return r;
    }
};

// With an empty address the button records its event and opens nothing; with a real one it opens
// the address once. The dialog stays open in both cases until the user chooses later.
TEST_F(UpdateDialogTest, UpdateNowOpensTheAddressWhenItCanAndOnlyLaterCloses) {
    const struct {
        QString url;
        bool opens;
    } cases[] = {{QString(), false}, {QStringLiteral("https://lingora.example/download"), true}};
    show(QStringLiteral("App/MorePage.qml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        analytics->names.clear();
        urls->opened.clear();
        api->update.answerWith(offer(200, c.url));
        // The check finishes while the dialog is still open, so its caller does not wait for the
        // user's choice.
        auto check = run(UpdateUtil::checkForUpdate());
        ASSERT_TRUE(check->done);
        pump();
        ASSERT_EQ(Dialogs::instance().openKinds(), QStringList{QStringLiteral("update")});
        EXPECT_EQ(text(QStringLiteral("updateTitle")), QStringLiteral("发现新版本"));
        EXPECT_EQ(text(QStringLiteral("updateDescription")), QStringLiteral("修复了若干问题"));

        click(QStringLiteral("updateNow"));
        EXPECT_EQ(analytics->names, QStringList{QStringLiteral("update_goto")});
        EXPECT_EQ(urls->opened.size(), c.opens ? 1 : 0);
        EXPECT_EQ(Dialogs::instance().openCount(), 1);

        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        pump();
        EXPECT_EQ(Dialogs::instance().openCount(), 1) << "a tap outside does not dismiss it";
        pressKey(Qt::Key_Escape);
        EXPECT_EQ(Dialogs::instance().openCount(), 1) << "nor does Escape";

        click(QStringLiteral("updateLater"));
        // The exact list also shows that the tap outside and Escape recorded nothing in between.
        EXPECT_EQ(analytics->names,
                  (QStringList{QStringLiteral("update_goto"), QStringLiteral("update_later")}));
        EXPECT_EQ(Dialogs::instance().openCount(), 0);
    }
}

// The first round gets a reply without an offer, the second a failed request. Neither may open a
// dialog, record an event or pass an error on to the caller.
TEST_F(UpdateDialogTest, NoOfferShowsNothing) {
    show(QStringLiteral("App/MorePage.qml"));
    for (const bool failing : {false, true}) {
        api->update.failing = failing;
        api->update.answerWith(offer(0, QStringLiteral("https://lingora.example/download")));
        auto check = run(UpdateUtil::checkForUpdate());
        ASSERT_TRUE(check->done);
        EXPECT_FALSE(check->error);
        pump();
        EXPECT_EQ(Dialogs::instance().openCount(), 0);
        EXPECT_TRUE(analytics->names.isEmpty());
    }
}

} // namespace
} // namespace lingora::test
