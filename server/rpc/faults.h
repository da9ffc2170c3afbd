// Fault knobs: per gRPC method (and for the recognition stream over QUIC), delay the answer, answer a
// status or a response code, or stay silent.
#pragma once

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lingora::server {

struct Fault {
    std::string method;              // full path, "/package.Service/method", or kQuicStreamMethod
    int delayMs = 0;                 // before anything else happens
    int status = 0;                  // gRPC status code to answer; 0 answers normally
    QString message;                 // status message
    bool silent = false;             // never answer; the call stays open until the client gives up
    int times = -1;                  // how many calls it affects; -1 until cleared
    std::optional<int> responseCode; // overrides `code` in an otherwise normal answer
    QString responseMessage;         // overrides `message` with responseCode
    // Recognition streams only: answer the stream's first message (configuration or handshake),
    // then nothing at all.
    bool handshakeOnly = false;
    // QUIC only: the listener drops every incoming datagram while this knob is in force; not
    // counted against `times`.
    bool dropPackets = false;
};

// The recognition stream over QUIC, as a knob's method.
inline constexpr char kQuicStreamMethod[] = "quic:/voxilo.VoxiloToText/StreamingRecognize";

// Reads one knob from its JSON form; nullopt with the reason in *error.
std::optional<Fault> parseFault(const QJsonObject& json, QString* error);
QJsonObject faultToJson(const Fault& fault);

class FaultBook {
  public:
    void set(const Fault& fault);
    void clear();
    // The knobs in force, with the calls each has left.
    std::vector<Fault> all();
    // The knob for this call, counted against its `times`.
    std::optional<Fault> take(const std::string& method);
    // The knob in force for this method, not counted.
    std::optional<Fault> peek(const std::string& method);
    // For streams, which consult the knobs at every message: when the method's knobs were set or
    // cleared since *seen, replaces *fault with the knob now in force (taken as by take()) and
    // returns true. *seen starts at 0.
    bool takeIfChanged(const std::string& method, uint64_t* seen, std::optional<Fault>* fault);

  private:
    std::optional<Fault> takeLocked(const std::string& method);

    std::mutex mutex_;
    std::map<std::string, Fault> faults_;
    uint64_t changes_ = 0;
    uint64_t clearedAt_ = 0;
    std::map<std::string, uint64_t> setAt_;
};

} // namespace lingora::server
