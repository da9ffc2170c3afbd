// Interfaces of the platform and library services that start-up uses; each has a real backend.
#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace lingora {

// The platform's secure credential store.
class SecureStore {
  public:
    virtual ~SecureStore() = default;
    virtual QCoro::Task<std::optional<QString>> read(const QString& key) = 0;
    virtual QCoro::Task<void> remove(const QString& key) = 0;
};

// Device and package information.
class PlatformInfo {
  public:
    virtual ~PlatformInfo() = default;
    // Entries "version" (e.g. "linux:Debian GNU/Linux 12 (bookworm)") and "deviceName".
    virtual QCoro::Task<QHash<QString, QString>> osDescription() = 0;
    // "<version>:<build number>".
    virtual QCoro::Task<QString> appVersion() = 0;
};

class LinuxPlatformInfo final : public PlatformInfo {
  public:
    QCoro::Task<QHash<QString, QString>> osDescription() override;
    QCoro::Task<QString> appVersion() override;
};

// The QUIC transport library as start-up and line measurement see it.
class QuicLibrary {
  public:
    virtual ~QuicLibrary() = default;
    virtual QCoro::Task<void> initialize() = 0;
    // Latency to a line (host:port) in ms, or nothing when it cannot be measured.
    virtual QCoro::Task<std::optional<int>> measureQuicLatency(const QString& line, int attempts) = 0;
};

// Until the QUIC transport is built in: nothing to load, and no line can be measured over QUIC.
class NoQuicLibrary final : public QuicLibrary {
  public:
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<std::optional<int>> measureQuicLatency(const QString&, int) override {
        co_return std::nullopt;
    }
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

// GET and POST with a time-out. Transport failures throw AppError with the error text; a
// time-out throws TimeoutError("Request timed out"); any HTTP status is a response.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual QCoro::Task<HttpResponse> get(const QUrl& url, qint64 timeoutMs) = 0;
    // A GET with extra request headers; a client without header support (a test's) sends the plain GET.
    virtual QCoro::Task<HttpResponse> getWithHeaders(const QUrl& url, const HttpHeaders& headers,
                                                     qint64 timeoutMs) {
        return get(url, timeoutMs);
    }
    virtual QCoro::Task<HttpResponse> post(const QUrl& url, const QByteArray& body,
                                           const QByteArray& contentType, qint64 timeoutMs) = 0;
};

// Usage analytics: fire-and-forget events.
class Analytics {
  public:
    virtual ~Analytics() = default;
    virtual QCoro::Task<void> initialize() = 0;
    virtual void addEvent(const QString& name, const QVariantMap& params) = 0;
};

// Records events in the log only; the network collector replaces it where configured.
class LogAnalytics final : public Analytics {
  public:
    QCoro::Task<void> initialize() override { co_return; }
    void addEvent(const QString& name, const QVariantMap& params) override;
};

} // namespace lingora
