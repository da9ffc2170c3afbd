// Fault knobs: per gRPC method, delay the answer, answer a status or a response code, or stay silent.
#pragma once

#include <QJsonObject>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lingora::server {

struct Fault {
    std::string method;              // full path, "/package.Service/method"
    int delayMs = 0;                 // before anything else happens
    int status = 0;                  // gRPC status code to answer; 0 answers normally
    QString message;                 // status message
    bool silent = false;             // never answer; the call stays open until the client gives up
    int times = -1;                  // how many calls it affects; -1 until cleared
    std::optional<int> responseCode; // overrides `code` in an otherwise normal answer
    QString responseMessage;         // overrides `message` with responseCode
};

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

  private:
    std::mutex mutex_;
    std::map<std::string, Fault> faults_;
};

} // namespace lingora::server
