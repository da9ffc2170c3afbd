// The one error type of failed operations: carries the short text a user or log reader sees.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace lingora {

class AppError : public std::exception {
  public:
    explicit AppError(QString text) : text_(std::move(text)), utf8_(text_.toUtf8()) {}
    const QString& text() const noexcept { return text_; }
    const char* what() const noexcept override { return utf8_.constData(); }

  private:
    QString text_;
    QByteArray utf8_;
};

// The text of whatever an operation threw, for logs and notices.
QString errorText(const std::exception_ptr& error);

} // namespace lingora
