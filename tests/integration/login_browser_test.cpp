// The QR sign-in as a phone does it, in a real browser (headless Chromium at a phone's screen size):
// lingora-cli waits for its sign-in, the browser opens the QR link, signs in with the server's
// account and confirms, and the waiting client is signed in.
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <functional>
#include <optional>

namespace lingora::test {
namespace {

constexpr int kStepTimeoutMs = 30'000;

// Runs the event loop until done() or the time is up; what done() said last.
bool waitFor(const std::function<bool()>& done, int timeoutMs = kStepTimeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Headless Chromium driven over its DevTools protocol.
class Browser {
  public:
    ~Browser() {
        socket_.abort();
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Empty when it runs; else why it could not start.
    QString start() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (exe.isEmpty()) return QStringLiteral("no chromium on PATH");
        process_.start(exe, {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                             "--no-first-run", "--no-default-browser-check", "--remote-debugging-port=0",
                             "--user-data-dir=" + profile_.path(), "about:blank"});
        if (!process_.waitForStarted(kStepTimeoutMs)) return process_.errorString();
        QByteArray err;
        static const QRegularExpression listening(QStringLiteral("DevTools listening on (ws://\\S+)"));
        QRegularExpressionMatch match;
        waitFor([&] {
            err += process_.readAllStandardError();
            match = listening.match(QString::fromUtf8(err));
            return match.hasMatch() || process_.state() == QProcess::NotRunning;
        });
        if (!match.hasMatch())
            return QStringLiteral("no DevTools address: ") + QString::fromUtf8(err.right(2000));
        const QUrl browserUrl(match.captured(1));
        const QString page = pageAddress(browserUrl.port());
        if (page.isEmpty()) return QStringLiteral("no page to drive");
        bool connected = false;
        QObject::connect(&socket_, &QWebSocket::connected, [&connected] { connected = true; });
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains("id")) replies_[message["id"].toInt()] = message;
        });
        socket_.open(QUrl(page));
        if (!waitFor([&] { return connected; })) return QStringLiteral("cannot reach the page over DevTools");
        return {};
    }

    // The result of one command; empty on an error or no answer in time.
    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        const int id = ++lastId_;
        socket_.sendTextMessage(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
                                  .toJson(QJsonDocument::Compact)));
        if (!waitFor([&] { return replies_.contains(id); })) return {};
        // An error (an evaluation while a page loads, say) gives an empty result; callers wait on.
        return replies_.take(id)["result"].toObject();
    }

    QJsonValue evaluate(const QString& expression) {
        return call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}})["result"]
            .toObject()["value"];
    }

    // Waits until the loaded page's text has `text` in it; the page text at the end.
    QString waitForText(const QString& text) {
        QString seen;
        waitFor([&] {
            seen = evaluate("document.readyState === 'complete' ? document.body.innerText : ''").toString();
            return seen.contains(text);
        });
        return seen;
    }

  private:
    QString pageAddress(int port) {
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy::NoProxy);
        QString address;
        waitFor([&] {
            QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port)));
            std::unique_ptr<QNetworkReply> reply(network.get(request));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            for (const QJsonValue target : QJsonDocument::fromJson(reply->readAll()).array()) {
                if (target["type"].toString() == "page") address = target["webSocketDebuggerUrl"].toString();
            }
            return !address.isEmpty();
        });
        return address;
    }

    QTemporaryDir profile_;
    QProcess process_;
    QWebSocket socket_;
    QHash<int, QJsonObject> replies_;
    int lastId_ = 0;
};

class LoginBrowserTest : public RuntimeTest {};

TEST_F(LoginBrowserTest, PhoneOpensTheQrLinkSignsInAndConfirmsAndTheWaitingClientIsSignedIn) {
    VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "correct horse battery")) << server.lastError().toStdString();

    Browser browser;
    if (const QString why = browser.start(); !why.isEmpty())
        GTEST_SKIP() << "chromium cannot start: " << why.toStdString();

    // The desktop's side: lingora-cli asks for a QR sign-in and waits for it.
    QProcess cli;
    cli.start(QStringLiteral(LINGORA_CLI_PATH), {"login", "--timeout", "60"});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray out;
    QString payload;
    ASSERT_TRUE(waitFor([&] {
        out += cli.readAllStandardOutput();
        const qsizetype at = out.indexOf("payload ");
        if (at >= 0 && out.indexOf('\n', at) > at)
            payload = QString::fromUtf8(out.mid(at + 8, out.indexOf('\n', at) - at - 8)).trimmed();
        return !payload.isEmpty() || cli.state() == QProcess::NotRunning;
    })) << out.toStdString();
    ASSERT_FALSE(payload.isEmpty()) << out.toStdString() << cli.readAllStandardError().toStdString();

    // A phone: 360 px wide, touch, the screen's density.
    browser.call("Emulation.setDeviceMetricsOverride",
                 {{"width", 360}, {"height", 690}, {"deviceScaleFactor", 3}, {"mobile", true}});
    browser.call("Page.navigate", {{"url", payload}});
    const QString page = browser.waitForText("确认登录");
    EXPECT_TRUE(page.contains("请求时间")) << page.toStdString();
    EXPECT_TRUE(page.contains("设备")) << page.toStdString();
    EXPECT_EQ(browser.evaluate("document.documentElement.lang").toString(), "zh-CN");
    EXPECT_TRUE(browser.evaluate("document.documentElement.scrollWidth <= window.innerWidth").toBool())
        << "nothing wider than the phone's screen";
    EXPECT_GE(browser.evaluate("parseFloat(getComputedStyle(document.getElementById('password')).fontSize)")
                  .toDouble(),
              16)
        << "readable, and no zooming in on focus";

    // A wrong password first: refused, and the form comes back.
    browser.evaluate("document.getElementById('account').value = 'alice';"
                     "document.getElementById('password').value = 'wrong';"
                     "document.querySelector('button[type=submit]').click(); true");
    EXPECT_TRUE(browser.waitForText("账号或密码不正确").contains("账号或密码不正确"));
    browser.evaluate("document.getElementById('password').value = 'correct horse battery';"
                     "document.querySelector('button[type=submit]').click(); true");
    const QString done = browser.waitForText("登录已确认");
    EXPECT_TRUE(done.contains("alice")) << done.toStdString();

    ASSERT_TRUE(waitFor([&] { return cli.state() == QProcess::NotRunning; }, 60'000))
        << "the client is still waiting";
    out += cli.readAllStandardOutput();
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("alice")) << out.toStdString();
}

} // namespace
} // namespace lingora::test
