// rpc, lines, ip, remote-config and login: the client's request/response side from the shell.
#include "commands.h"

#include "app_global.h"
#include "async.h"
#include "grpc_client.h"
#include "latency_service.h"
#include "login_util.h"
#include "remote_config.h"
#include "settings.h"
#include "startup.h"
#include "startup_network.h"
#include "storage.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTimer>

#include <google/protobuf/util/json_util.h>

#include <cstdio>
#include <functional>
#include <map>

namespace lingora::cli {

namespace {

using Args = QMap<QString, QString>;

QByteArray toJson(const google::protobuf::Message& m) {
    std::string out;
    google::protobuf::util::JsonPrintOptions options;
    options.preserve_proto_field_names = true;
    // Without this, proto3 fields holding 0, false or an empty string are left out, and a reply
    // with code 0 would show no code at all.
    options.always_print_primitive_fields = true;
    (void)google::protobuf::util::MessageToJsonString(m, &out, options);
    return QByteArray::fromStdString(out);
}

// Start-up as the application does it, so that every request carries the same identity.
bool startClient() {
    installNetworkServices();
    try {
        runBlocking(systemInit());
        // Single-attempt calls need the channel that the application would already have.
        while (!GrpcClient::instance().initialChannelDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return true;
    } catch (...) {
        // The reason is printed here, so callers just return 1 when they get false.
        printError(QStringLiteral("start-up failed: ") + errorText(std::current_exception()));
        return false;
    }
}

// Owns the stream and reads it until next() yields nothing, then reports in one of two forms:
// counts and the path when a file was asked for, otherwise the content itself.
template <typename Stream> QCoro::Task<QByteArray> drain(std::unique_ptr<Stream> stream, QString outPath) {
    QByteArray all;
    int pieces = 0;
    while (auto piece = co_await stream->next()) {
        all += QByteArray::fromStdString(std::string(piece->content()));
        ++pieces;
    }
    if (!outPath.isEmpty()) {
        QFile f(outPath);
        // The file is opened only after the whole stream has arrived, so a stream that throws
        // midway leaves an existing file as it was. A short write counts as a failure too.
        if (!f.open(QIODevice::WriteOnly) || f.write(all) != all.size())
            throw AppError(QStringLiteral("Error: cannot write ") + outPath);
        co_return QJsonDocument(QJsonObject{{"pieces", pieces}, {"bytes", all.size()}, {"file", outPath}})
            .toJson(QJsonDocument::Compact);
    }
    // Decoded after joining, so a UTF-8 character split between two pieces still comes out whole.
    co_return QJsonDocument(QJsonObject{{"pieces", pieces}, {"content", QString::fromUtf8(all)}})
        .toJson(QJsonDocument::Compact);
}

using Method = std::function<QCoro::Task<QByteArray>(const Args&)>;

// Adapts a call that yields a protobuf message to the common Method shape. The returned lambda is
// a coroutine that uses its captured call while running, so the closure must outlive the task; the
// static table in methods() sees to that. The arguments are held by reference and must live as
// long, as they do in rpc().
template <typename F> Method message(F call) {
    return [call](const Args& a) -> QCoro::Task<QByteArray> { co_return toJson(co_await call(a)); };
}

// Built once on first use. The keys are the names accepted by rpc() and, in the map's sorted
// order, the list in its usage text. Entries wrapped in message() answer with one message; those
// that use drain() read a stream.
const std::map<QString, Method>& methods() {
    static const std::map<QString, Method> table = {
        {"sayHello", message([](const Args&) { return GrpcClient::instance().sayHello(); })},
        {"sttList", message([](const Args&) { return GrpcClient::instance().sttList(); })},
        {"languageList", message([](const Args& a) {
             // A missing key takes the default given here, while a value that is not a number
             // becomes 0 through toInt().
             return GrpcClient::instance().languageList(a.value("translate", "0").toInt());
         })},
        {"engineList", message([](const Args&) { return GrpcClient::instance().engineList(); })},
        {"otherTranslation", message([](const Args& a) {
             return GrpcClient::instance().otherTranslation(a.value("sourceText"), a.value("engine"),
                                                            a.value("end", "1").toInt(), a.value("fromLang"),
                                                            a.value("toLang"));
         })},
        {"reg", message([](const Args&) { return GrpcClient::instance().reg(); })},
        {"isLogin", message([](const Args&) { return GrpcClient::instance().isLogin(); })},
        {"scanLoginQrGen", message([](const Args&) { return GrpcClient::instance().scanLoginQrGen(); })},
        {"appleAndWechatLogin", message([](const Args& a) {
             return GrpcClient::instance().appleAndWechatLogin(a.value("identifier"));
         })},
        {"logout", message([](const Args& a) {
             // An omitted localId and an empty one differ: "localId=" passes an empty string,
             // leaving it out passes no value.
             return GrpcClient::instance().logout(a.contains("localId") ? std::optional(a.value("localId"))
                                                                        : std::nullopt);
         })},
        {"onlineDevices", message([](const Args&) { return GrpcClient::instance().onlineDevices(); })},
        {"timer", message([](const Args& a) {
             return GrpcClient::instance().timer(a.value("translate", "1").toInt());
         })},
        {"checkUpdate", message([](const Args&) { return GrpcClient::instance().checkUpdate(); })},
        {"image2Text", message([](const Args& a) {
             QFile f(a.value("file"));
             const QByteArray image = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
             return GrpcClient::instance().image2Text(image, a.value("desc"));
         })},
        {"downloadFile",
         [](const Args& a) -> QCoro::Task<QByteArray> {
             // The inner co_await opens the stream, the outer one reads it to its end. Without
             // "out" the content is printed instead of saved.
             co_return co_await drain(co_await GrpcClient::instance().downloadFile(a.value("noteBody")),
                                      a.value("out"));
         }},
        {"aiSummary",
         [](const Args& a) -> QCoro::Task<QByteArray> {
             // The empty path makes drain() return the summary as text in the JSON.
             co_return co_await drain(co_await GrpcClient::instance().aiSummary(a.value("noteBody"),
                                                                                a.value("toLang", "zh-CN"),
                                                                                a.value("type", "1").toInt()),
                                      QString());
         }},
    };
    return table;
}

// Lets analytics requests that are still on their way finish before the process ends.
void settle(qint64 ms = 1500) {
    // A plain sleep would stall the requests being waited for; the nested loop keeps handling
    // events until the timer ends it.
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int rpc(const QStringList& args) {
    // Tested before start-up, so a mistyped method gets its answer without any connection.
    if (args.isEmpty() || !methods().count(args.first())) {
        QStringList names;
        for (const auto& [name, m] : methods())
            names << name;
        printError(QStringLiteral("usage: lingora-cli rpc <method> [key=value ...]\nmethods: ") +
                   names.join(QLatin1String(", ")));
        return 2;
    }
    Args values;
    for (const QString& a : args.mid(1)) {
        // Split at the first '=', so "sourceText=a=b" gives the value "a=b". Position 0 means an
        // empty key and -1 no '=' at all; both are refused. An empty value is accepted, and a
        // repeated key keeps its last value.
        const int eq = a.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            printError(QStringLiteral("rpc: expected key=value, got ") + a);
            return 2;
        }
        values.insert(a.left(eq), a.mid(eq + 1));
    }
    if (!startClient()) return 1;
    int code = 0;
    try {
        printLine(runBlocking(methods().at(args.first())(values)));
    } catch (...) {
        printError(errorText(std::current_exception()));
        code = 1;
    }
    // Runs after a failed call as well, since code only records the outcome until here.
    settle(300);
    return code;
}

int lines(const QStringList& args) {
    const bool quic = args.contains(QStringLiteral("--quic"));
    if (!startClient()) return 1;
    const QStringList current = Settings::global().recognitionLines();
    // Results are printed once the whole measurement is done, not line by line as they come in.
    for (const LineResult& r : runBlocking(LatencyService::instance().measureAll(current, quic)))
        printLine(r.text().toUtf8());
    return 0;
}

int ip(const QStringList&) {
    if (!startClient()) return 1;
    const auto address = runBlocking(IpQuery::getPublicIP());
    // Without an address the word null is printed and the exit code is 1, so a script can test
    // either.
    printLine(address ? address->toUtf8() : QByteArray("null"));
    return address ? 0 : 1;
}

int remoteConfig(const QStringList&) {
    if (!startClient()) return 1;
    const QStringList list = runBlocking(RemoteConfig::getConfig());
    printLine(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
    settle(300);
    return 0;
}

// The QR login from the shell: prints the payload, polls every 2 s until it is confirmed (or
// --timeout seconds pass), then completes the login and stores the identity.
int login(const QStringList& args) {
    // "--timeout" without a number after it gives 0, which still allows one poll.
    const int timeoutS = args.indexOf(QStringLiteral("--timeout")) >= 0
                             ? args.value(args.indexOf(QStringLiteral("--timeout")) + 1).toInt()
                             : 300;
    if (!startClient()) return 1;
    try {
        const auto qr = runBlocking(GrpcClient::instance().scanLoginQrGen());
        if (qr.code() != 0)
            throw AppError(QStringLiteral("no QR payload: ") + QString::fromStdString(qr.message()));
        // Printed before the polling starts, because the confirmation being polled for depends on
        // this payload.
        printLine(QByteArray("payload ") + QByteArray::fromStdString(qr.data()));
        // Counts the 2 s pauses, not the time the calls take. A timeout of 5 runs with waited at
        // 0, 2 and 4, so three polls; the pause comes first in each round.
        for (int waited = 0; waited <= timeoutS; waited += 2) {
            runBlocking(delay(2000));
            device::LoginResponse poll;
            try {
                poll = runBlocking(GrpcClient::instance().isLogin());
            } catch (...) {
                continue; // a failed poll is dropped; the next one asks again
            }
            // Other codes just mean another round, until the timeout ends the loop.
            if (poll.code() != result_code::confirmed) continue;
            // A confirmed poll is final: if loginSet yields no record, the command fails at once
            // instead of polling on.
            const auto record = runBlocking(LoginUtil::loginSet(QString::fromStdString(poll.data())));
            if (!record) throw AppError(QStringLiteral("the login could not be completed"));
            printLine(toJson(*record));
            settle(300);
            return 0;
        }
        // Reached only when the loop runs out; the catch below prints it and the exit code is 1.
        throw AppError(QStringLiteral("login not confirmed in time"));
    } catch (...) {
        printError(errorText(std::current_exception()));
        return 1;
    }
}

} // namespace lingora::cli
