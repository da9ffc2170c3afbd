// lingora-cli ocr IMAGE [--to LANG]: the picture translation of the "智能识别" screen without a
// screen: the picture's orientation baked in, its text lines and boxes found on this machine, and
// one translation call for all of them, printed as one JSON object.
#include "commands.h"

#include "app_error.h"
#include "async.h"
#include "grpc_client.h"
#include "settings.h"
#include "startup.h"
#include "startup_network.h"
#include "storage.h"
#include "text_recognizer.h"
#include "translator_engine.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lingora::cli {

namespace {

const char* ocrUsage = "usage: lingora-cli ocr IMAGE [--to LANG]";

QJsonObject lineJson(const TextLine& line) {
    return {{"text", line.text()},
            {"box", QJsonObject{{"x", line.box.x()},
                                {"y", line.box.y()},
                                {"width", line.box.width()},
                                {"height", line.box.height()}}}};
}

} // namespace

int ocr(const QStringList& args) {
    QString image;
    QString target = QStringLiteral("zh-cn");
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--to") && i + 1 < args.size()) {
            target = args[++i];
        } else if (a.startsWith(QLatin1String("--")) || !image.isEmpty()) {
            printError(QStringLiteral("ocr: unexpected argument ") + a + QLatin1Char('\n') + ocrUsage);
            return 2;
        } else {
            image = a;
        }
    }
    if (image.isEmpty() || target.trimmed().isEmpty()) {
        printError(QString::fromLatin1(ocrUsage));
        return 2;
    }

    // The picture first: a missing, unreadable or oversized one is refused before anything connects.
    QList<TextLine> lines;
    QSize size;
    try {
        const vision::PreparedImage prepared = vision::prepareImage(vision::readImageFile(image));
        lines = vision::recognizeLines(prepared.bytes);
        size = prepared.size;
    } catch (...) {
        printError(QStringLiteral("ocr: ") + errorText(std::current_exception()));
        return 1;
    }

    QJsonObject out{{"image", image}, {"width", size.width()}, {"height", size.height()}, {"target", target}};
    QMap<int, QString> translations;
    QString failure;
    const QString joined = vision::joinLines(lines);
    if (!joined.trimmed().isEmpty()) {
        try {
            installNetworkServices();
            runBlocking(systemInit());
            // Without a saved engine the server's first engine is used, as the picker offers it first.
            std::optional<QString> engine;
            if (!Settings::storage().getTranslateEngine()) {
                auto listed = runBlocking(GrpcClient::instance().engineList());
                if (listed.engines_size() > 0) engine = QString::fromStdString(listed.engines(0).name());
            }
            const auto translated = runBlocking(
                TranslatorEngine::instance().autoTranslator(joined, engine, std::nullopt, target));
            translations = vision::splitTranslation(translated.value_or(QString()), int(lines.size()));
        } catch (...) {
            failure = errorText(std::current_exception());
        }
    }
    QJsonArray linesJson;
    for (int i = 0; i < lines.size(); ++i) {
        QJsonObject o = lineJson(lines[i]);
        o.insert("translation", translations.contains(i) ? QJsonValue(translations.value(i)) : QJsonValue());
        linesJson.append(o);
    }
    out.insert("lines", linesJson);
    if (!failure.isEmpty()) out.insert("translationError", failure);
    printLine(QJsonDocument(out).toJson(QJsonDocument::Compact));
    return failure.isEmpty() ? 0 : 1;
}

} // namespace lingora::cli
