/*
 * Sends GET and POST requests through one network access manager and passes each reply to
 * finish(), which waits for it and turns it into a status and a body. The time limit is applied
 * twice, as Qt's transfer timeout on the request and as withTimeout around the wait. An HTTP error
 * status is returned like any other response.
 */
#include "http_client.h"

#include "async.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace lingora {

QtHttpClient::QtHttpClient() : manager_(std::make_unique<QNetworkAccessManager>()) {}
QtHttpClient::~QtHttpClient() = default;

namespace {
QCoro::Task<void> replyFinished(QPointer<QNetworkReply> reply) {
    // A reply that has already finished does not signal again, so awaiting it would last until the
    // time limit.
    if (!reply || reply->isFinished()) co_return;
    co_await qCoro(reply.data(), &QNetworkReply::finished);
}
} // namespace

QCoro::Task<HttpResponse> QtHttpClient::finish(QNetworkReply* raw, qint64 timeoutMs) {
    QPointer<QNetworkReply> reply(raw);
    // Owns the reply on every way out; deletion is deferred because this coroutine may be resumed
    // from the reply's own signal.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        raw, [](QNetworkReply* r) { r->deleteLater(); });
    auto finished = co_await settle(
        withTimeout<void>(replyFinished(reply), timeoutMs, QStringLiteral("Request timed out")));
    if (finished.error) {
        if (reply) reply->abort();
        std::rethrow_exception(finished.error);
    }
    HttpResponse out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    // A 404 page has status 404 and is returned; a refused connection has status 0 and an error,
    // so it throws.
    if (out.status == 0 && reply->error() != QNetworkReply::NoError) throw AppError(reply->errorString());
    co_return out;
}

QCoro::Task<HttpResponse> QtHttpClient::get(const QUrl& url, qint64 timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeoutMs));
    co_return co_await finish(manager_->get(request), timeoutMs);
}

QCoro::Task<HttpResponse> QtHttpClient::getWithHeaders(const QUrl& url, const HttpHeaders& headers,
                                                       qint64 timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeoutMs));
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    co_return co_await finish(manager_->get(request), timeoutMs);
}

QCoro::Task<HttpResponse> QtHttpClient::post(const QUrl& url, const QByteArray& body,
                                             const QByteArray& contentType, qint64 timeoutMs) {
    QNetworkRequest request(url);
    request.setTransferTimeout(int(timeoutMs));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    co_return co_await finish(manager_->post(request, body), timeoutMs);
}

} // namespace lingora
