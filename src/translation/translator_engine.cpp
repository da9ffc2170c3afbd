/*
 * Translates a text by one of three routes: a web endpoint over HTTP, the platform's own
 * translator over a method channel, or the gRPC translation service. autoTranslator picks the
 * route from the engine name and fills in default languages. The routes report trouble
 * differently: the web route throws on a bad answer and returns nothing for an empty translation,
 * the platform route turns a platform error into an empty string, and the service route throws on
 * a refusal. Callers therefore have to handle an exception, an absent value and an empty string.
 */
#include "translator_engine.h"
#include "result_codes.h"
#include "service_slot.h"

#include "app_error.h"
#include "config.h"
#include "grpc_client.h"
#include "logging.h"
#include "method_channel.h"
#include "notices.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace lingora {

TranslatorEngine& TranslatorEngine::instance() {
    static ServiceSlot<TranslatorEngine> slot([] { return std::make_unique<TranslatorEngine>(); });
    return slot.get();
}

QCoro::Task<std::optional<QString>> TranslatorEngine::autoTranslator(QString text,
                                                                     std::optional<QString> engineName,
                                                                     std::optional<QString> source,
                                                                     QString target, int end) {
    QString name;
    // A name passed by the caller wins; the saved engine is read only without one, and having
    // neither is an error.
    if (engineName) {
        name = *engineName;
    } else {
        const auto saved = Settings::storage().getTranslateEngine();
        if (!saved) throw AppError(QStringLiteral("Error: no translation engine chosen"));
        name = QString::fromStdString(saved->name());
    }
    // Only the comparison ignores case; the third-party service receives the name as it was
    // spelled. The end flag matters to that route alone, and the web route also ignores source
    // because it asks for automatic detection.
    const QString key = name.toLower();
    if (key == QLatin1String("google")) {
        auto call = googleTranslator(text, target.isEmpty() ? QStringLiteral("zh-cn") : target);
        co_return co_await call;
    }
    if (key == QLatin1String("apple")) {
        auto call = appleTranslator(text, source.value_or(QStringLiteral("en-us")),
                                    target.isEmpty() ? QStringLiteral("zh-cn") : target);
        co_return co_await call;
    }
    auto call = thirdPartyTranslator(text, name, source, target, end);
    co_return co_await call;
}

namespace {

// The text of the platform error an operation failed with; nothing for any other failure.
std::optional<QString> platformErrorText(const std::exception_ptr& error) {
    try {
        // An exception_ptr can be examined only by rethrowing it. A platform error with an empty
        // text still returns a value, so the caller can tell it from other failures.
        std::rethrow_exception(error);
    } catch (const PlatformException& e) {
        return e.text();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString webTargetCode(const QString& target) {
    // Keeps only the language part, except for zh-cn, which stays whole: "en-US" becomes "en",
    // "fr" stays "fr" and "zh-CN" becomes "zh-cn".
    const QString code = target.toLower();
    if (code == QLatin1String("zh-cn")) return code;
    return code.section(QLatin1Char('-'), 0, 0);
}

QString webTranslateUrl() {
    return config::value("WEB_TRANSLATE_URL", QStringLiteral("http://127.0.0.1:36248/translate_a/single"));
}

QString parseWebTranslation(const QByteArray& body) {
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(body, &error);
    // An empty outer array is caught here as well, since its element 0 is undefined and so not an
    // array.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || !doc.array().at(0).isArray())
        throw AppError(QStringLiteral("Error: the web translation answer is not in the expected form"));
    QString out;
    // The first element lists the pieces of the translation, and each piece starts with its
    // translated text. An answer of [[["Hal","a"],["lo","b"]]] gives "Hallo". Pieces that do not
    // start with a string are skipped.
    for (const auto& piece : doc.array().at(0).toArray()) {
        const auto parts = piece.toArray();
        if (!parts.isEmpty() && parts.at(0).isString()) out += parts.at(0).toString();
    }
    return out;
}

QCoro::Task<std::optional<QString>> TranslatorEngine::googleTranslator(QString text, QString target) {
    QUrl url(webTranslateUrl());
    // The text is percent-encoded before it is added, because QUrlQuery leaves a plus sign as it
    // is and a form decoder would read that as a space: "a+b&c" goes out as "a%2Bb%26c".
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client"), QStringLiteral("gtx"));
    query.addQueryItem(QStringLiteral("sl"), QStringLiteral("auto"));
    query.addQueryItem(QStringLiteral("tl"), webTargetCode(target));
    query.addQueryItem(QStringLiteral("dt"), QStringLiteral("t"));
    // Form-encoded in the body, so that long texts do not run into URL limits.
    query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
    constexpr qint64 timeoutMs = 10'000;
    auto post =
        Runtime::http().post(url, query.toString(QUrl::FullyEncoded).toUtf8(),
                             QByteArrayLiteral("application/x-www-form-urlencoded;charset=UTF-8"), timeoutMs);
    const HttpResponse response = co_await post;
    if (response.status != 200) {
        // A body that is not a JSON object with a string under "error" gives an empty detail, and
        // the message then ends with the status, as in "answered 429".
        const auto detail =
            QJsonDocument::fromJson(response.body).object().value(QStringLiteral("error")).toString();
        throw AppError(QStringLiteral("Error: web translation answered %1%2")
                           .arg(response.status)
                           .arg(detail.isEmpty() ? QString() : QStringLiteral(": ") + detail));
    }
    QString translated = parseWebTranslation(response.body);
    // An answer in the right form but without text counts as no translation, not as an error.
    if (translated.isEmpty()) co_return std::nullopt;
    co_return translated;
}

QCoro::Task<std::optional<QString>> TranslatorEngine::appleTranslator(QString text, QString source,
                                                                      QString target) {
    const MethodChannel channel(QStringLiteral("com.qemtra.voxilo.translation"));
    // settle hands the failure back as a value, so that platform errors can be told apart from the
    // rest below.
    auto call = settle(channel.invokeMethod(QStringLiteral("translateText"),
                                            QVariantMap{{QStringLiteral("text"), text},
                                                        {QStringLiteral("targetLanguage"), target},
                                                        {QStringLiteral("sourceLanguage"), source}}));
    const auto out = co_await call;
    if (!out.error) co_return out.value->toString();
    const auto platform = platformErrorText(out.error);
    // Only errors reported by the platform are absorbed; any other failure goes on to the caller
    // unchanged.
    if (!platform) std::rethrow_exception(out.error);
    qCWarning(lcSession).noquote() << "On-device translation failed:" << *platform;
    // A present but empty string, unlike the web route's absent value, so callers that test only
    // for absence will take it as a result.
    co_return QString();
}

QCoro::Task<std::optional<QString>> TranslatorEngine::thirdPartyTranslator(QString text, QString engineName,
                                                                           std::optional<QString> source,
                                                                           QString target, int end) {
    // The request has no notion of an absent language here: a missing source is sent as an empty
    // string and an empty target becomes zh-cn.
    auto call = GrpcClient::instance().otherTranslation(text, engineName, end, source.value_or(QString()),
                                                        target.isEmpty() ? QStringLiteral("zh-cn") : target);
    const auto response = co_await call;
    // This code is not treated as a failure: the server's message is shown to the user and the
    // text in the response is still returned.
    if (response.code() == result_code::notTranslated)
        Runtime::notices().showToast(QString::fromStdString(response.message()));
    else if (response.code() != result_code::ok)
        // A refusal (unknown engine, empty text, …) carries no translation: failing here keeps the
        // section's previous translation instead of overwriting it with nothing.
        throw AppError(QStringLiteral("Error: the translation service answered %1, %2")
                           .arg(response.code())
                           .arg(QString::fromStdString(response.message())));
    // Reached for both accepted codes. The value is always present on this route, though it may be
    // empty.
    co_return QString::fromStdString(response.text());
}

} // namespace lingora
