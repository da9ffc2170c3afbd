#include "apertium_engine.h"

#include "languages.h"

#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcApertium, "voxilo.apertium")

namespace lingora::server {
namespace {

// Apertium names most pairs with ISO 639-3 codes, some with ISO 639-1.
QString baseCode(const QString& code) {
    static const QHash<QString, QString> iso3 = {
        {"eng", "en"}, {"spa", "es"}, {"cat", "ca"}, {"glg", "gl"}, {"epo", "eo"}, {"fra", "fr"},
        {"por", "pt"}, {"ita", "it"}, {"deu", "de"}, {"nld", "nl"}, {"afr", "af"}, {"eus", "eu"},
        {"isl", "is"}, {"mkd", "mk"}, {"bul", "bg"}, {"rus", "ru"}, {"ukr", "uk"}, {"swe", "sv"},
        {"dan", "da"}, {"nob", "nb"}, {"nno", "nn"}, {"oci", "oc"}, {"ron", "ro"}, {"bel", "be"},
        {"ind", "id"}, {"hin", "hi"}, {"urd", "ur"}, {"srd", "sc"}, {"arg", "an"}, {"ast", "ast"}};
    return iso3.value(code, code);
}

QString key(const QString& from, const QString& to) {
    return from + QLatin1Char('>') + to;
}

} // namespace

const QString ApertiumEngine::kModesFolder = QStringLiteral("/usr/share/apertium/modes");

ApertiumEngine::ApertiumEngine(const QString& modesFolder) {
    // "eng-spa.mode" is a pair; variants ("eng-cat_valencia", "en-eo-bytecode") are left out.
    static const QRegularExpression pairMode(QStringLiteral("^([a-z]{2,3})-([a-z]{2,3})\\.mode$"));
    const QStringList files =
        QDir(modesFolder).entryList({QStringLiteral("*.mode")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        const auto match = pairMode.match(file);
        if (!match.hasMatch()) continue;
        const LanguagePair pair{baseCode(match.captured(1)), baseCode(match.captured(2))};
        if (modes_.contains(key(pair.from, pair.to))) continue;
        modes_.insert(key(pair.from, pair.to), file.chopped(5));
        pairs_.push_back(pair);
    }
    // English pairs first, the way the engine list describes them.
    std::stable_sort(pairs_.begin(), pairs_.end(), [](const LanguagePair& a, const LanguagePair& b) {
        const bool aEn = a.from == QLatin1String("en") || a.to == QLatin1String("en");
        const bool bEn = b.from == QLatin1String("en") || b.to == QLatin1String("en");
        return aEn && !bEn;
    });
    qCInfo(lcApertium) << "language pairs:"
                       << (pairs_.empty() ? QStringLiteral("none") : describePairs(pairs_));
}

QString ApertiumEngine::description() const {
    if (pairs_.empty())
        return QStringLiteral("Rule-based translation on this server; no language pair is installed");
    return QStringLiteral("Rule-based translation on this server: %1").arg(describePairs(pairs_));
}

std::optional<QString> ApertiumEngine::translate(const QString& text, const QString& from,
                                                 const QString& to) const {
    const QString target = baseLanguage(to);
    const QString source = from.trimmed().isEmpty() ? detect(text, to) : baseLanguage(from);
    if (source == target) return text;
    const auto mode = modes_.constFind(key(source, target));
    if (mode == modes_.constEnd()) return std::nullopt;
    if (text.size() > kMaxChars)
        throw std::runtime_error(QStringLiteral("the text is too long to translate (at most %1 characters)")
                                     .arg(kMaxChars)
                                     .toStdString());
    QProcess apertium;
    // -u: unknown words as they are, without the engine's "*" marks.
    apertium.start(QStringLiteral("apertium"), {QStringLiteral("-u"), *mode});
    if (!apertium.waitForStarted(kTimeoutMs))
        throw std::runtime_error(
            QStringLiteral("Apertium does not start: %1").arg(apertium.errorString()).toStdString());
    apertium.write(text.toUtf8());
    apertium.closeWriteChannel();
    if (!apertium.waitForFinished(kTimeoutMs)) {
        apertium.kill();
        apertium.waitForFinished();
        throw std::runtime_error(
            QStringLiteral("Apertium did not finish within %1 s").arg(kTimeoutMs / 1000).toStdString());
    }
    if (apertium.exitStatus() != QProcess::NormalExit || apertium.exitCode() != 0) {
        const QString why = QString::fromUtf8(apertium.readAllStandardError()).simplified();
        qCWarning(lcApertium) << *mode << "failed:" << why;
        throw std::runtime_error(QStringLiteral("Apertium failed (%1)").arg(why.left(200)).toStdString());
    }
    return QString::fromUtf8(apertium.readAllStandardOutput()).trimmed();
}

} // namespace lingora::server
