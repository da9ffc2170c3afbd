/*
 * Checks fault knobs given as JSON and keeps them in a book with one knob per method. parseFault
 * runs the small readers in turn, then tests the combinations that no single reader can judge. The
 * book's functions lock one mutex, so gRPC threads and the event loop may use it together. Each
 * set or clear also draws a number from one growing counter, which lets a long-lived stream notice
 * a change without taking a knob again at every message.
 */
#include "faults.h"

#include "rpc_methods.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace lingora::server {
namespace {

// Ten minutes, 600000 ms, is the longest delay a knob may ask for.
constexpr int kMaxDelayMs = 10 * 60 * 1000;
constexpr int kMaxStatus = 16; // UNAUTHENTICATED, the last gRPC status code

// JSON numbers arrive as doubles. 3.0 gives 3, while 1.5 is refused; the limit of 2e9 lies below
// the largest 32-bit int, so the cast cannot overflow.
std::optional<int> integer(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || std::abs(d) > 2e9) return std::nullopt;
    return int(d);
}

// An absent key succeeds and leaves *out at its default. An explicit null is not absent, so it
// fails as a non-integer.
bool readInt(const QJsonObject& json, const char* key, int low, int high, int* out, QString* error) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    const auto n = integer(v);
    if (!n || *n < low || *n > high) {
        *error = QStringLiteral("\"%1\" must be an integer from %2 to %3").arg(key).arg(low).arg(high);
        return false;
    }
    *out = *n;
    return true;
}

bool readString(const QJsonObject& json, const char* key, QString* out, QString* error) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    if (!v.isString()) {
        *error = QStringLiteral("\"%1\" must be a string").arg(key);
        return false;
    }
    *out = v.toString();
    return true;
}

// The readers take an absent key as "use the default", so a misspelt key would be ignored silently
// if it were not refused here.
bool checkKeys(const QJsonObject& json, QString* error) {
    static const QStringList known = {"method",        "delayMs",    "status",       "message",
                                      "silent",        "times",      "responseCode", "responseMessage",
                                      "handshakeOnly", "dropPackets"};
    for (const QString& key : json.keys()) {
        if (!known.contains(key)) {
            *error = QStringLiteral("unknown key \"%1\"").arg(key);
            return false;
        }
    }
    return true;
}

// The method is required: a missing or non-string value becomes an empty string and still has to
// match a served name.
bool readMethod(const QJsonObject& json, Fault* fault, QString* error) {
    const std::string method = json.value(QLatin1String("method")).toString().toStdString();
    if (method != kQuicStreamMethod &&
        std::find(kRpcMethods.begin(), kRpcMethods.end(), method) == kRpcMethods.end()) {
        *error =
            QStringLiteral("\"method\" must name a served method, such as /stt.SttService/SttList, or %1")
                .arg(QLatin1String(kQuicStreamMethod));
        return false;
    }
    fault->method = method;
    return true;
}

bool readBool(const QJsonObject& json, const char* key, bool* out, QString* error) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    if (!v.isBool()) {
        *error = QStringLiteral("\"%1\" must be true or false").arg(key);
        return false;
    }
    *out = v.toBool();
    return true;
}

bool isRecognitionStream(const std::string& method) {
    return method == kQuicStreamMethod || method == "/voxilo.VoxiloToText/StreamingRecognize";
}

} // namespace

std::optional<Fault> parseFault(const QJsonObject& json, QString* error) {
    Fault f;
    int code = 0;
    // The chain stops at the first failure, so *error holds the reason for that one.
    const bool ok = checkKeys(json, error) && readMethod(json, &f, error) &&
                    readInt(json, "delayMs", 0, kMaxDelayMs, &f.delayMs, error) &&
                    readInt(json, "status", 0, kMaxStatus, &f.status, error) &&
                    readString(json, "message", &f.message, error) &&
                    readInt(json, "times", -1, 1'000'000, &f.times, error) &&
                    readInt(json, "responseCode", -1'000'000, 1'000'000, &code, error) &&
                    readString(json, "responseMessage", &f.responseMessage, error) &&
                    readBool(json, "silent", &f.silent, error) &&
                    readBool(json, "handshakeOnly", &f.handshakeOnly, error) &&
                    readBool(json, "dropPackets", &f.dropPackets, error);
    if (!ok) return std::nullopt;
    if (f.handshakeOnly && !isRecognitionStream(f.method)) {
        *error = QStringLiteral("\"handshakeOnly\" applies to the recognition stream only");
        return std::nullopt;
    }
    if (f.dropPackets && f.method != kQuicStreamMethod) {
        *error = QStringLiteral("\"dropPackets\" applies to %1 only").arg(QLatin1String(kQuicStreamMethod));
        return std::nullopt;
    }
    // The listener looks at this knob with peek, which never counts down, so a number of times
    // would have no meaning.
    if (f.dropPackets && f.times != -1) {
        *error = QStringLiteral("\"dropPackets\" stays in force until reset; it takes no \"times\"");
        return std::nullopt;
    }
    // The range check above lets 0 through between -1 and 1. takeLocked counts down only positive
    // values, so a 0 would stay in force like -1.
    if (f.times == 0) {
        *error = QStringLiteral("\"times\" must be -1 (until cleared) or at least 1");
        return std::nullopt;
    }
    // Presence is tested rather than the value, because 0 is a valid code to answer with and must
    // differ from "no override".
    if (json.contains(QLatin1String("responseCode"))) f.responseCode = code;
    if (f.message.isEmpty()) f.message = QStringLiteral("fault injected by voxilo-server");
    return f;
}

QJsonObject faultToJson(const Fault& f) {
    QJsonObject json{{QStringLiteral("method"), QString::fromStdString(f.method)},
                     {QStringLiteral("delayMs"), f.delayMs},
                     {QStringLiteral("status"), f.status},
                     {QStringLiteral("message"), f.message},
                     {QStringLiteral("silent"), f.silent},
                     {QStringLiteral("times"), f.times},
                     {QStringLiteral("handshakeOnly"), f.handshakeOnly},
                     {QStringLiteral("dropPackets"), f.dropPackets}};
    // The response message only has effect together with a code, so both are written or neither.
    if (f.responseCode) {
        json.insert(QStringLiteral("responseCode"), *f.responseCode);
        json.insert(QStringLiteral("responseMessage"), f.responseMessage);
    }
    return json;
}

// Replaces the method's earlier knob along with its remaining count. The new number marks a change
// even when the knob is identical.
void FaultBook::set(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_[fault.method] = fault;
    setAt_[fault.method] = ++changes_;
}

void FaultBook::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
    // One number covers all methods: it is higher than every entry in setAt_, so those entries can
    // stay.
    clearedAt_ = ++changes_;
}

std::vector<Fault> FaultBook::all() {
    std::lock_guard lock(mutex_);
    std::vector<Fault> out;
    for (const auto& [method, fault] : faults_)
        out.push_back(fault);
    return out;
}

std::optional<Fault> FaultBook::take(const std::string& method) {
    std::lock_guard lock(mutex_);
    return takeLocked(method);
}

std::optional<Fault> FaultBook::peek(const std::string& method) {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(method);
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

bool FaultBook::takeIfChanged(const std::string& method, uint64_t* seen, std::optional<Fault>* fault) {
    std::lock_guard lock(mutex_);
    const auto set = setAt_.find(method);
    // The later of the two events counts. If a set draws 1 and a clear draws 2, a stream that saw
    // 1 now finds 2 and gets an empty fault. With no event at all the revision is 0, equal to a
    // fresh *seen.
    const uint64_t revision = std::max(clearedAt_, set == setAt_.end() ? 0 : set->second);
    if (revision == *seen) return false;
    *seen = revision;
    *fault = takeLocked(method);
    return true;
}

// The caller must hold mutex_, which is not recursive.
std::optional<Fault> FaultBook::takeLocked(const std::string& method) {
    auto it = faults_.find(method);
    if (it == faults_.end()) return std::nullopt;
    // Copied before the count changes, since the entry may be erased next. With times at 1 the
    // caller gets the knob, the entry goes, and the next call finds none.
    Fault fault = it->second;
    if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
    return fault;
}

} // namespace lingora::server
