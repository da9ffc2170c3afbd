#include "login_pages.h"

#include <QDateTime>
#include <QUrlQuery>

namespace lingora::server {
namespace {

using Method = HttpServer::Method;

const QString kDefaultAccount = QStringLiteral("demo");

QString page(const QString& title, const QString& body) {
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head>"
                          "<body><h1>%1</h1>%2</body></html>")
        .arg(title.toHtmlEscaped(), body);
}

QString confirmForm(const PendingLogin& login) {
    const QString since =
        QDateTime::fromMSecsSinceEpoch(login.createdAtMs).toString(QStringLiteral("HH:mm:ss"));
    const QString device =
        login.deviceName.isEmpty() ? login.localId : login.deviceName + " (" + login.localId + ")";
    return QStringLiteral("<form method=\"post\" action=\"/login/confirm\"><p>Device %1, asked at %2</p>"
                          "<input type=\"hidden\" name=\"token\" value=\"%3\">"
                          "<label>Account <input name=\"account\" value=\"%4\"></label> "
                          "<button type=\"submit\">Confirm login</button></form>")
        .arg(device.toHtmlEscaped(), since, login.token.toHtmlEscaped(), kDefaultAccount);
}

HttpReply listPending(LoginStore& logins) {
    QString body;
    for (const PendingLogin& login : logins.allPending(QDateTime::currentMSecsSinceEpoch()))
        body += confirmForm(login);
    if (body.isEmpty())
        body = QStringLiteral("<p>No login is waiting. Open the QR login in the app first.</p>");
    return htmlReply(page(QStringLiteral("Pending logins"), body));
}

HttpReply showOne(const QHttpServerRequest& request, LoginStore& logins) {
    const QString token = request.query().queryItemValue(QStringLiteral("token"));
    const auto login = logins.pending(token, QDateTime::currentMSecsSinceEpoch());
    if (!login)
        return htmlReply(page(QStringLiteral("Login not found"),
                              QStringLiteral("<p>This login is unknown, used or expired.</p>")),
                         404);
    return htmlReply(page(QStringLiteral("Confirm login"), confirmForm(*login)));
}

int statusOf(ConfirmOutcome outcome) {
    switch (outcome) {
    case ConfirmOutcome::Confirmed:
        return 200;
    case ConfirmOutcome::UnknownToken:
        return 404;
    case ConfirmOutcome::AlreadyUsed:
        return 409;
    case ConfirmOutcome::Expired:
        return 410;
    case ConfirmOutcome::BadAccount:
        return 400;
    }
    return 500;
}

HttpReply confirm(const QHttpServerRequest& request, LoginStore& logins) {
    // Form encoding writes spaces as "+", which QUrlQuery leaves alone.
    const QUrlQuery form(QString::fromUtf8(request.body()).replace(QLatin1Char('+'), QLatin1Char(' ')));
    const QString token = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).trimmed();
    QString account = form.queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded);
    if (!form.hasQueryItem(QStringLiteral("account"))) account = kDefaultAccount;
    if (token.isEmpty())
        return htmlReply(page(QStringLiteral("Login not confirmed"), "<p>No token given.</p>"), 400);
    const Confirmation c = logins.confirm(token, account, QDateTime::currentMSecsSinceEpoch());
    if (c.outcome != ConfirmOutcome::Confirmed) {
        const QString why = c.outcome == ConfirmOutcome::BadAccount
                                ? LoginStore::accountNameProblem(c.account)
                                : confirmOutcomeText(c.outcome);
        return htmlReply(page(QStringLiteral("Login not confirmed"), "<p>" + why.toHtmlEscaped() + "</p>"),
                         statusOf(c.outcome));
    }
    return htmlReply(page(QStringLiteral("Login confirmed"),
                          QStringLiteral("<p>Device %1 is signing in as <b>%2</b>.</p>")
                              .arg(c.localId.toHtmlEscaped(), c.account.toHtmlEscaped())));
}

} // namespace

void addLoginPages(HttpServer& http, LoginStore& logins) {
    http.on(Method::Get, QStringLiteral("/login"),
            [&logins](const QHttpServerRequest&) { return listPending(logins); });
    http.on(Method::Get, QStringLiteral("/login/confirm"),
            [&logins](const QHttpServerRequest& r) { return showOne(r, logins); });
    http.on(Method::Post, QStringLiteral("/login/confirm"),
            [&logins](const QHttpServerRequest& r) { return confirm(r, logins); });
    http.acceptForms(QStringLiteral("/login/confirm")); // the page's own form
}

} // namespace lingora::server
