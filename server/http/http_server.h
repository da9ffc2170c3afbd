// Plain HTTP with an exact-path route table; unknown paths answer 404, known paths with another
// method 405, and a handler's failure 500.
#pragma once

#include <QAbstractHttpServer>
#include <QHash>
#include <QHttpServerRequest>
#include <QJsonDocument>

#include <functional>

namespace lingora::server {

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

HttpReply jsonReply(const QJsonDocument& doc, int status = 200);
HttpReply errorReply(int status, const QString& message); // {"error": message}
HttpReply htmlReply(const QString& html, int status = 200);

class HttpServer final : public QAbstractHttpServer {
  public:
    using Method = QHttpServerRequest::Method;
    using Handler = std::function<HttpReply(const QHttpServerRequest&)>;

    // Larger request bodies are answered 413 before they are read (see RequestSizeGuard).
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

    // Listens on address:port (0: any free port); returns the port, or 0 when it cannot listen.
    quint16 start(const QHostAddress& address, quint16 port);

    void on(Method method, const QString& path, Handler handler);

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    HttpReply dispatch(const QHttpServerRequest& request) const;

    QHash<QString, QHash<int, Handler>> routes_;
};

} // namespace lingora::server
