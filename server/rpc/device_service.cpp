/*
 * Handles the calls of client devices: registration, sign-in, sign-off, the list of online
 * devices, the periodic sign of life and the update check. Each public method hands
 * UnaryCall::start a handler that calls its private do method. Those methods refuse oversized
 * texts first, then work on the stores in the shared context, where the state lives between calls.
 * Sign-in by link takes two calls: scanLoginQrGen creates a token for the installation, and
 * isLogin is asked until the login store hands over a confirmed account. Refusals are told by the
 * code and message of the response.
 */
#include "device_service.h"

#include "content/app_version.h"
#include "unary_call.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

Q_LOGGING_CATEGORY(lcDevices, "voxilo.devices")

namespace lingora::server {
namespace {

// Codes for a positive answer that the client has to act on. They must differ from 0, which the
// same calls use for "waiting" and "up to date".
constexpr int kLoginConfirmed = 200;
constexpr int kUpdateAvailable = 200;

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Written in the server's local time zone, which is what fromMSecsSinceEpoch uses when given none;
// the text itself names no zone.
QString dateTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const QString kNeedLocalId = QStringLiteral("localId is required");

// Every text of a device request is a short id, name or version; none may be longer than this, so
// that requests cannot grow the stores, and the pages that show them, without bound.
constexpr size_t kMaxFieldBytes = 256;

// Why the request is refused when one of its texts is too long; empty otherwise.
QString oversizedField(const google::protobuf::Message& request) {
    // Walks the fields by reflection, so one function serves every request type here, and a single
    // text field added to a message later is checked without a change to this code.
    const auto* descriptor = request.GetDescriptor();
    const auto* reflection = request.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const auto* field = descriptor->field(i);
        if (field->is_repeated() || field->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_STRING)
            continue;
        // GetStringReference may put the text here and return a reference to it when the field is
        // not stored as a std::string, so scratch must live until the size is read.
        std::string scratch;
        // Counts bytes as sent, not characters: 256 pass and 257 are refused. With three bytes for
        // a Chinese character in UTF-8, 85 of them fit (255 bytes) and 86 do not (258).
        if (reflection->GetStringReference(request, field, &scratch).size() > kMaxFieldBytes)
            return QStringLiteral("%1 is longer than %2 bytes")
                .arg(QString::fromStdString(field->name()))
                .arg(kMaxFieldBytes);
    }
    return {};
}

// The success answer shared by doReg and doAppleLogin. The id comes from the device record, the
// name and email from the account.
void fill(device::DeviceResponse& response, const SignedInDevice& d) {
    response.set_code(0);
    response.set_message("ok");
    response.set_id(d.device.id);
    response.set_identifier(d.account.identifier.toStdString());
    response.set_fullname(d.account.fullName.toStdString());
    response.set_email(d.account.email.toStdString());
}

} // namespace

grpc::ServerUnaryReactor* DeviceService::reg(grpc::CallbackServerContext*,
                                             const device::DeviceRequest* request,
                                             device::DeviceResponse* response) {
    // Inside the handler, request and response are its own reference parameters and hide the
    // method's pointers of the same names.
    return UnaryCall::start(ctx_.env, "/device.DeviceService/reg", *request, response,
                            [this](const auto& request, auto& response) { return doReg(request, response); });
}

grpc::ServerUnaryReactor* DeviceService::isLogin(grpc::CallbackServerContext*,
                                                 const device::DeviceRequest* request,
                                                 device::LoginResponse* response) {
    return UnaryCall::start(
        ctx_.env, "/device.DeviceService/isLogin", *request, response,
        [this](const auto& request, auto& response) { return doIsLogin(request, response); });
}

grpc::ServerUnaryReactor* DeviceService::scanLoginQrGen(grpc::CallbackServerContext*,
                                                        const device::DeviceRequest* request,
                                                        device::LoginResponse* response) {
    return UnaryCall::start(
        ctx_.env, "/device.DeviceService/scanLoginQrGen", *request, response,
        [this](const auto& request, auto& response) { return doScanLoginQrGen(request, response); });
}

grpc::ServerUnaryReactor* DeviceService::appleLogin(grpc::CallbackServerContext*,
                                                    const device::AppleLoginRequest* request,
                                                    device::DeviceResponse* response) {
    return UnaryCall::start(
        ctx_.env, "/device.DeviceService/appleLogin", *request, response,
        [this](const auto& request, auto& response) { return doAppleLogin(request, response); });
}

grpc::ServerUnaryReactor* DeviceService::logout(grpc::CallbackServerContext*,
                                                const device::DeviceRequest* request,
                                                device::EmptyResponse* response) {
    return UnaryCall::start(
        ctx_.env, "/device.DeviceService/logout", *request, response,
        [this](const auto& request, auto& response) { return doLogout(request, response); });
}

grpc::ServerUnaryReactor* DeviceService::onlineDevices(grpc::CallbackServerContext*,
                                                       const device::DeviceRequest* request,
                                                       device::OnlineResponse* response) {
    return UnaryCall::start(
        ctx_.env, "/device.DeviceService/onlineDevices", *request, response,
        [this](const auto& request, auto& response) { return doOnlineDevices(request, response); });
}

grpc::ServerUnaryReactor* DeviceService::timer(grpc::CallbackServerContext*,
                                               const device::DeviceRequest* request,
                                               device::EmptyResponse* response) {
    return UnaryCall::start(
        ctx_.env, "/device.DeviceService/timer", *request, response,
        [this](const auto& request, auto& response) { return doTimer(request, response); });
}

grpc::ServerUnaryReactor* DeviceService::checkUpdate(grpc::CallbackServerContext*,
                                                     const device::DeviceRequest* request,
                                                     device::UpdateResponse* response) {
    return UnaryCall::start(
        ctx_.env, "/device.DeviceService/checkUpdate", *request, response,
        [this](const auto& request, auto& response) { return doCheckUpdate(request, response); });
}

grpc::Status DeviceService::doReg(const device::DeviceRequest& request, device::DeviceResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    const QString localId = fromWire(request.localid());
    if (localId.isEmpty()) return reply(response, 1, kNeedLocalId);
    const QString identifier = fromWire(request.identifier());
    // No account is a normal case here: the answer is code 0 and the device store is not touched.
    // doTimer, in contrast, answers signed off when it finds no account.
    if (identifier.isEmpty()) return reply(response, 0, QStringLiteral("registered without an account"));
    const auto device = ctx_.devices.touch(identifier, localId, fromWire(request.appversion()),
                                           fromWire(request.sysversion()), now());
    // An empty result from touch means that this installation does not count as signed in to the
    // account, so the client gets the signed-off code instead of account data.
    if (!device) return reply(response, kSignedOffCode, kSignedOffText);
    fill(response, *device);
    return grpc::Status::OK;
}

grpc::Status DeviceService::doScanLoginQrGen(const device::DeviceRequest& request,
                                             device::LoginResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    const QString localId = fromWire(request.localid());
    if (localId.isEmpty()) return reply(response, 1, kNeedLocalId);
    // The token is created for this localId, and doIsLogin later asks by the localId alone. The
    // client must therefore send the same one in both calls.
    const QString token = ctx_.logins.create(localId, fromWire(request.devicename()), now());
    // The token is appended as the whole query, so the configured URL must not have a query of its
    // own.
    response.set_data((ctx_.loginConfirmUrl + QStringLiteral("?token=") + token).toStdString());
    return reply(response, 0, QStringLiteral("ok"));
}

grpc::Status DeviceService::doIsLogin(const device::DeviceRequest& request, device::LoginResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    const QString localId = fromWire(request.localid());
    if (localId.isEmpty()) return reply(response, 1, kNeedLocalId);
    const auto account = ctx_.logins.takeConfirmed(localId);
    // Not an error: code 0 tells the client to ask again, and only kLoginConfirmed comes with the
    // account in data.
    if (!account) return reply(response, 0, QStringLiteral("waiting"));
    response.set_data(account->toStdString());
    return reply(response, kLoginConfirmed, QStringLiteral("登录成功"));
}

grpc::Status DeviceService::doAppleLogin(const device::AppleLoginRequest& request,
                                         device::DeviceResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    // The values are matched to the members by position. All of them are converted texts, so a
    // swapped pair would still compile; keep the order in step with SignInRequest.
    SignInRequest r{fromWire(request.identifier()), fromWire(request.localid()),
                    fromWire(request.deviceid()),   fromWire(request.devicename()),
                    fromWire(request.appversion()), fromWire(request.sysversion()),
                    fromWire(request.fullname()),   fromWire(request.email())};
    if (r.localId.isEmpty()) return reply(response, 1, kNeedLocalId);
    // accountNameProblem returns the reason as text, or an empty one for a usable name. It is
    // asked before signIn, so a refused name never reaches the device store.
    if (const QString problem = LoginStore::accountNameProblem(r.identifier); !problem.isEmpty())
        return reply(response, 1, QStringLiteral("identifier: ") + problem);
    const SignedInDevice device = ctx_.devices.signIn(r, now());
    // Signing in can sign off other devices of the account. That is only logged here; the response
    // to the new device does not mention it.
    if (!device.signedOff.isEmpty())
        qCInfo(lcDevices) << "account" << r.identifier << "signed off" << device.signedOff << "to make room";
    fill(response, device);
    return grpc::Status::OK;
}

// The count returned by signOff decides the answer: zero means that nothing matched, and the
// client gets code 1 with the localId in the message.
grpc::Status DeviceService::doLogout(const device::DeviceRequest& request, device::EmptyResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    const QString localId = fromWire(request.localid());
    if (localId.isEmpty()) return reply(response, 1, kNeedLocalId);
    // Without a device id (account deletion) the installation is signed off from every account.
    if (ctx_.devices.signOff(fromWire(request.deviceid()), localId) == 0)
        return reply(response, 1, QStringLiteral("no signed-in device with localId %1").arg(localId));
    return reply(response, 0, QStringLiteral("ok"));
}

grpc::Status DeviceService::doOnlineDevices(const device::DeviceRequest& request,
                                            device::OnlineResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    const QString localId = fromWire(request.localid());
    if (localId.isEmpty()) return reply(response, 1, kNeedLocalId);
    // The account may be found from the localId alone, so the installation must also be online in
    // it before the list is given out. Otherwise it gets the signed-off code and no devices.
    const QString account = accountOf(request);
    if (account.isEmpty() || !ctx_.devices.isOnline(account, localId))
        return reply(response, kSignedOffCode, kSignedOffText);
    for (const DeviceRecord& d : ctx_.devices.online(account)) {
        auto* out = response.add_devices();
        out->set_localid(d.localId.toStdString());
        out->set_appversion(d.appVersion.toStdString());
        out->set_sysversion(d.sysVersion.toStdString());
        out->set_logintime(dateTime(d.loginTimeMs).toStdString());
        out->set_lasttime(dateTime(d.lastTimeMs).toStdString());
        out->set_devicename(d.deviceName.toStdString());
        out->set_deviceid(d.deviceId.toStdString());
    }
    return reply(response, 0, QStringLiteral("ok"));
}

// Refreshes the device's record with the current versions and time. The answer also serves as a
// check: a client whose installation is no longer signed in learns it from the signed-off code.
grpc::Status DeviceService::doTimer(const device::DeviceRequest& request, device::EmptyResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    const QString localId = fromWire(request.localid());
    if (localId.isEmpty()) return reply(response, 1, kNeedLocalId);
    const QString account = accountOf(request);
    // The order of the test matters: with no account, touch is not called at all.
    if (account.isEmpty() || !ctx_.devices.touch(account, localId, fromWire(request.appversion()),
                                                 fromWire(request.sysversion()), now()))
        return reply(response, kSignedOffCode, kSignedOffText);
    return reply(response, 0, QStringLiteral("ok"));
}

// The one call here that works without a localId, since the answer depends only on the version the
// client reports.
grpc::Status DeviceService::doCheckUpdate(const device::DeviceRequest& request,
                                          device::UpdateResponse& response) {
    if (const QString why = oversizedField(request); !why.isEmpty()) return reply(response, 1, why);
    const auto& offer = ctx_.update;
    // The offer is tested first because its version is read only if there is one. The offered
    // version goes in as the first argument and the client's as the second; swapping them would
    // turn the answer round.
    if (!offer || !isNewerVersion(offer->version, fromWire(request.appversion())))
        return reply(response, 0, QStringLiteral("up to date"));
    response.set_url(offer->url.toStdString());
    response.set_title(offer->title.toStdString());
    response.set_description(offer->description.toStdString());
    response.set_version(offer->version.toStdString());
    // Passed on as configured; nothing here enforces the update.
    response.set_force(offer->force);
    return reply(response, kUpdateAvailable, QStringLiteral("update available"));
}

// Finds the account in three steps: the identifier if sent, else the deviceid, which is taken as
// an account name, else the account the device store knows for the localId. A request with only a
// localId unknown to the store gives an empty string, which doTimer and doOnlineDevices answer as
// signed off.
QString DeviceService::accountOf(const device::DeviceRequest& request) {
    if (!request.identifier().empty()) return fromWire(request.identifier());
    if (!request.deviceid().empty()) return fromWire(request.deviceid());
    return ctx_.devices.accountOf(fromWire(request.localid())).value_or(QString());
}

} // namespace lingora::server
