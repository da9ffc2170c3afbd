/*
 * Serves the phone's side of a QR sign-in. GET /login explains the steps; GET /login/confirm looks
 * up the pending sign-in its token names and shows the device with an account form; the form posts
 * back to the same path, where confirm() checks the password and asks the LoginStore to confirm.
 * The token travels from the link through a hidden field into the post, so nothing about the
 * visitor is kept between requests. GET runs on the event loop and POST on the pool, so the
 * LoginStore is reached from different threads.
 */
#include "login_pages.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcLoginPages, "voxilo.login")

namespace lingora::server {
namespace {

using Method = HttpServer::Method;

// Small, and readable on a phone: one column that never gets wider than the screen.
const char* const kStyle = R"css(
*{box-sizing:border-box}
body{margin:0;background:#f4f5f7;color:#1f2329;font:16px/1.6 system-ui,"PingFang SC","Microsoft YaHei","WenQuanYi Micro Hei",sans-serif}
main{max-width:420px;margin:0 auto;padding:24px 16px}
h1{font-size:22px;margin:0 0 16px}
.card{background:#fff;border-radius:12px;padding:16px;margin-bottom:16px;overflow-wrap:anywhere}
dl{margin:0}dt{color:#646a73;font-size:14px}dd{margin:0 0 8px}
label{display:block;margin:12px 0 4px;color:#646a73;font-size:14px}
input{width:100%;font-size:16px;padding:12px;border:1px solid #d0d3d6;border-radius:8px}
button{width:100%;margin-top:20px;font-size:17px;padding:14px;border:0;border-radius:10px;background:#2f6bff;color:#fff}
.note{color:#646a73;font-size:14px}.error{color:#d83931}
)css";

// The title is escaped here but the body is inserted as HTML, so callers must escape outside text
// they put into it. The three values go in through one arg() call, which does not scan inserted
// text: the percent signs in the style sheet and a "%1" in a device name stay as they are.
QString page(const QString& title, const QString& body) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
               "<title>%1</title><style>%2</style></head><body><main><h1>%1</h1>%3</main></body></html>")
        .arg(title.toHtmlEscaped(), QString::fromLatin1(kStyle), body);
}

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Whole minutes, rounded down: 59,999 ms gives 0 and reads as "just now", 150,000 ms gives 2. A
// negative age, after the clock was set back, also reads as "just now".
QString ago(qint64 ms) {
    const qint64 minutes = ms / 60'000;
    return minutes < 1 ? QStringLiteral("刚刚") : QStringLiteral("%1 分钟前").arg(minutes);
}

QString deviceOf(const PendingLogin& login) {
    return login.deviceName.trimmed().isEmpty() ? QStringLiteral("未命名设备") : login.deviceName.trimmed();
}

// Which device asks, and when, then the account form.
QString confirmForm(const PendingLogin& login, const QString& account, const QString& error) {
    const QString asked =
        QDateTime::fromMSecsSinceEpoch(login.createdAtMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString body = QStringLiteral("<div class=\"card\"><p>设备「%1」请求登录。请确认这是你本人的设备，"
                                  "再用本服务器的账号和密码确认。</p><dl>"
                                  "<dt>设备名称</dt><dd>%1</dd><dt>设备编号</dt><dd>%2</dd>"
                                  "<dt>请求时间</dt><dd>%3（%4）</dd></dl></div>")
                       .arg(deviceOf(login).toHtmlEscaped(), login.localId.toHtmlEscaped(), asked,
                            ago(now() - login.createdAtMs));
    if (!error.isEmpty()) body += QStringLiteral("<p class=\"error\">%1</p>").arg(error.toHtmlEscaped());
    body +=
        QStringLiteral("<form class=\"card\" method=\"post\" action=\"/login/confirm\">"
                       "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                       "<label for=\"account\">账号</label>"
                       "<input id=\"account\" name=\"account\" value=\"%2\" autocomplete=\"username\" "
                       "autocapitalize=\"none\" required>"
                       "<label for=\"password\">密码</label>"
                       "<input id=\"password\" name=\"password\" type=\"password\" "
                       "autocomplete=\"current-password\" required>"
                       "<button type=\"submit\">确认登录</button></form>"
                       "<p class=\"note\">不是你本人发起的登录请求？关闭本页即可，二维码 %3 分钟内有效。</p>")
            .arg(login.token.toHtmlEscaped(), account.toHtmlEscaped())
            .arg(LoginStore::kConfirmWindowMs / 60'000);
    return body;
}

HttpReply notFound() {
    return htmlReply(
        page(QStringLiteral("找不到该登录请求"),
             QStringLiteral("<div class=\"card\"><p>该登录请求不存在、已确认或已过期。"
                            "请在电脑上的 Lingora 重新打开扫码登录，再扫描新的二维码。</p></div>")),
        404);
}

HttpReply howTo() {
    return htmlReply(
        page(QStringLiteral("扫码登录"),
             QStringLiteral("<div class=\"card\"><p>在电脑上的 Lingora 选择“手机端扫码登录”，"
                            "用手机扫描显示的二维码，在打开的页面上用本服务器的账号和密码确认登录。</p>"
                            "<p class=\"note\">账号由服务器管理员用 <code>voxilo-server account add "
                            "账号名</code> 创建。</p></div>")));
}

HttpReply showOne(const QHttpServerRequest& request, LoginStore& logins) {
    const QString token = request.query().queryItemValue(QStringLiteral("token"));
    // An empty token is turned away before the store is asked. Showing the form confirms nothing:
    // only the POST calls LoginStore::confirm().
    const auto login = token.isEmpty() ? std::nullopt : logins.pending(token, now());
    if (!login) return notFound();
    return htmlReply(page(QStringLiteral("确认登录"), confirmForm(*login, QString(), QString())));
}

// There is no default label, so a compiler that checks enum switches can point at a new outcome
// missing here; the 500 after the switch answers a value outside the list.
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

QString outcomeText(ConfirmOutcome outcome) {
    switch (outcome) {
    case ConfirmOutcome::Confirmed:
        return QStringLiteral("登录已确认");
    case ConfirmOutcome::UnknownToken:
        return QStringLiteral("该登录请求不存在");
    case ConfirmOutcome::AlreadyUsed:
        return QStringLiteral("该登录请求已经确认过了");
    case ConfirmOutcome::Expired:
        return QStringLiteral("该登录请求已过期，请在电脑上重新获取二维码");
    case ConfirmOutcome::BadAccount:
        return QStringLiteral("账号名无效");
    }
    return {};
}

HttpReply confirm(const HttpRequestCopy& request, LoginStore& logins, ServerAccounts& accounts) {
    // Form encoding writes spaces as "+", which QUrlQuery leaves alone.
    const QUrlQuery form(QString::fromUtf8(request.body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    // The plus signs were replaced before percent-decoding, so a real plus survives: "a%2Bb+c"
    // becomes "a%2Bb c" and then "a+b c". FullyDecoded is needed because the default leaves some
    // escapes, such as %25, in place.
    const QString token = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).trimmed();
    const QString account = form.queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded).trimmed();
    // Unlike the two fields above, the password keeps its outer spaces, since they may be part of
    // it.
    const QString password = form.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    if (token.isEmpty())
        return htmlReply(
            page(QStringLiteral("未能确认登录"),
                 QStringLiteral("<div class=\"card\"><p>缺少登录请求编号，请重新扫描二维码。</p></div>")),
            400);
    // Looked up before the slow password check, so a dead token does not cost one. The result also
    // supplies the device details for the pages below.
    const auto login = logins.pending(token, now());
    if (!login) return notFound();
    // A failed check leaves LoginStore::confirm() uncalled, and the form comes back with token and
    // account filled in for another try. The message does not say which of the two was wrong.
    if (!accounts.verify(account, password)) {
        qCWarning(lcLoginPages).noquote() << "wrong account or password for the sign-in of" << login->localId;
        return htmlReply(page(QStringLiteral("确认登录"),
                              confirmForm(*login, account, QStringLiteral("账号或密码不正确"))),
                         401);
    }
    // The outcome is tested again here because the password check takes time: another post may
    // have confirmed the token meanwhile, or it may have expired. Hence the 409 and 410 answers
    // after a lookup that succeeded.
    const Confirmation c = logins.confirm(token, account, now());
    if (c.outcome != ConfirmOutcome::Confirmed)
        return htmlReply(
            page(QStringLiteral("未能确认登录"),
                 QStringLiteral("<div class=\"card\"><p>%1</p></div>").arg(outcomeText(c.outcome))),
            statusOf(c.outcome));
    qCInfo(lcLoginPages).noquote() << "sign-in of" << c.localId << "confirmed as" << c.account;
    return htmlReply(page(QStringLiteral("登录已确认"),
                          QStringLiteral("<div class=\"card\"><p>设备「%1」正在以账号 <b>%2</b> 登录，"
                                         "稍后即可在电脑上使用。可以关闭本页了。</p></div>")
                              .arg(deviceOf(*login).toHtmlEscaped(), c.account.toHtmlEscaped())));
}

} // namespace

// The routes keep references to both stores, which must therefore outlive the server's use of
// them.
void addLoginPages(HttpServer& http, LoginStore& logins, ServerAccounts& accounts, QThreadPool& pool) {
    http.on(Method::Get, QStringLiteral("/login"), [](const QHttpServerRequest&) { return howTo(); });
    http.on(Method::Get, QStringLiteral("/login/confirm"),
            [&logins](const QHttpServerRequest& r) { return showOne(r, logins); });
    http.onWorker(Method::Post, QStringLiteral("/login/confirm"), pool,
                  [&logins, &accounts](const HttpRequestCopy& r) { return confirm(r, logins, accounts); });
    http.acceptForms(QStringLiteral("/login/confirm")); // the page's own form
}

} // namespace lingora::server
