#include "apertium_engine.h"

#include "languages.h"
#include "null_flush_process.h"

#include <QDir>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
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

struct ApertiumEngine::Running {
    QString mode;
    std::shared_ptr<NullFlushProcess> translator;
};

ApertiumEngine::ApertiumEngine(const QString& modesFolder) : modesFolder_(modesFolder) {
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
    const QByteArray answer = translatorFor(*mode)->request(toStream(text), kTimeoutMs);
    return fromStream(answer).trimmed();
}

void ApertiumEngine::prepare(const QString& from, const QString& to) const {
    const auto mode = modes_.constFind(key(baseLanguage(from), baseLanguage(to)));
    if (mode == modes_.constEnd()) return;
    // A word of text goes through every program of the pipeline, so each has read its data.
    translatorFor(*mode)->request(toStream(QStringLiteral("Hello.")), kTimeoutMs);
}

ApertiumEngine::~ApertiumEngine() = default;

QStringList ApertiumEngine::translatorCommand(const QString& modeFile) {
    // apertium-wblank-mode -z writes the mode's pipeline with every program in null-flush mode, as
    // `apertium -z` runs it. That script's own text handling reads ahead and would hold a request
    // until the next one arrives, so the text format is done here instead. The pipeline's $1 is
    // the generator's option (-n: unknown words without marks), $2 the tagger's (none).
    return {QStringLiteral("bash"),
            QStringLiteral("-c"),
            QStringLiteral("eval \"$(apertium-wblank-mode -z \"$3\")\""),
            QStringLiteral("apertium"),
            QStringLiteral("-n"),
            QString(),
            modeFile};
}

std::shared_ptr<NullFlushProcess> ApertiumEngine::translatorFor(const QString& mode) const {
    std::lock_guard lock(runningMutex_);
    const auto found =
        std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r->mode == mode; });
    if (found != running_.end()) {
        std::rotate(found, found + 1, running_.end());
        return running_.back()->translator;
    }
    // A request still running on the evicted pair keeps its translator until it is answered.
    if (running_.size() >= size_t(kMaxRunningPairs)) running_.erase(running_.begin());
    auto translator = std::make_shared<NullFlushProcess>(
        translatorCommand(QDir(modesFolder_).filePath(mode + QStringLiteral(".mode"))));
    running_.push_back(std::make_unique<Running>(Running{mode, translator}));
    qCInfo(lcApertium) << "translator for" << mode << "kept running";
    return translator;
}

int ApertiumEngine::runningPairs() const {
    std::lock_guard lock(runningMutex_);
    return int(running_.size());
}

QByteArray ApertiumEngine::toStream(const QString& text) {
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() + 16);
    for (const char c : utf8) {
        switch (c) {
        // The stream format's own characters, taken as text.
        case '\\':
        case '[':
        case ']':
        case '^':
        case '$':
        case '/':
        case '@':
        case '<':
        case '>':
        case '{':
        case '}':
            out += '\\';
            out += c;
            break;
        // Line breaks are kept aside as formatting, so they do not end up inside a word; a NUL
        // would end the request early.
        case '\n':
        case '\r':
            out += '[';
            out += c;
            out += ']';
            break;
        case '\0':
            out += ' ';
            break;
        default:
            out += c;
        }
    }
    // A sentence end the translator does not wait past, and an empty block to close on; both are
    // taken off the answer again.
    out += ".[]";
    return out;
}

QString ApertiumEngine::fromStream(const QByteArray& stream) {
    QByteArray in = stream;
    if (in.endsWith("[]")) in.chop(2);
    if (in.endsWith('.') && !in.endsWith("\\.")) in.chop(1);
    QByteArray out;
    out.reserve(in.size());
    bool escaped = false;
    for (const char c : in) {
        if (escaped) {
            out += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c != '[' && c != ']') {
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

} // namespace lingora::server
