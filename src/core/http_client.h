// HTTP through Qt's network access manager, timed by the runtime clock.
#pragma once

#include "services.h"

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace lingora {

// One manager serves all requests of a client; the public methods differ only in the request they
// build.
class QtHttpClient final : public HttpClient {
  public:
    QtHttpClient();
    // Defined in the source file, because destroying manager_ needs the complete type, which is
    // only declared above.
    ~QtHttpClient() override;
    QCoro::Task<HttpResponse> get(const QUrl& url, qint64 timeoutMs) override;
    QCoro::Task<HttpResponse> getWithHeaders(const QUrl& url, const HttpHeaders& headers,
                                             qint64 timeoutMs) override;
    QCoro::Task<HttpResponse> post(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                                   qint64 timeoutMs) override;

  private:
    // Takes ownership of the reply, also when it throws.
    QCoro::Task<HttpResponse> finish(QNetworkReply* reply, qint64 timeoutMs);
    std::unique_ptr<QNetworkAccessManager> manager_;
};

} // namespace lingora
