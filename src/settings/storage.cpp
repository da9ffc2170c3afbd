/*
 * Reads and writes the persisted settings as typed values over the preferences file. Messages are
 * stored as tag-numbered JSON text, colours as four numbers, and the rest as plain values. Getters
 * supply a default or an empty optional when an entry is absent, and several setters ignore blank
 * input so that it cannot erase a good value. The device id alone also involves the secure store,
 * which is consulted when the preferences have none and emptied once an id is saved or cleaned.
 */
#include "storage.h"

#include "logging.h"
#include "settings.h"
#include "tag_json.h"

#include <QUuid>

namespace lingora {

namespace {
// Spelled like keys::deviceId, but it names an entry of the secure store, not of the preferences
// file.
const QString secureDeviceIdKey = QStringLiteral("device_id");

language::Language makeLanguage(const char* cn, const char* en, const char* bcp47, const char* transcribe,
                                const char* translate, const char* example) {
    language::Language l;
    l.set_cnname(cn);
    l.set_enname(en);
    l.set_bcp47(bcp47);
    l.set_transcribecode(transcribe);
    l.set_translatecode(translate);
    l.set_transcribeexample(example);
    return l;
}
} // namespace

// Whitespace alone counts as blank, as does a null string.
bool isBlank(const QString& text) {
    return text.trimmed().isEmpty();
}

// Takes alpha from the top byte, then red, green and blue. 0xFF448AFF gives r = 68 / 255, about
// 0.267, g = 138 / 255, about 0.541, and b = a = 1.
Rgba Rgba::fromArgb(quint32 argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
            ((argb >> 24) & 0xFF) / 255.0};
}

QCoro::Task<std::optional<QString>> KeychainService::getData() {
    co_return co_await store_.read(secureDeviceIdKey);
}

QCoro::Task<void> KeychainService::deleteData() {
    co_await store_.remove(secureDeviceIdKey);
}

// Both arguments are held by reference and must outlive this object.
Storage::Storage(Preferences& prefs, SecureStore& secure) : prefs_(prefs), keychain_(secure) {}

language::Language Storage::builtInEnglish() {
    return makeLanguage("英语 (美国)", "English (U.S.)", "en-US", "en-US", "en-US",
                        "Hello, how are you today?");
}

language::Language Storage::builtInChinese() {
    return makeLanguage("普通话 (简体中文)", "Mandarin (Simplified Chinese)", "zh-CN", "cmn-Hans-CN", "zh-CN",
                        "你好，今天怎么样？");
}

// An absent key gives nullopt, while text that is present but malformed throws from decodeAs.
// Callers' defaults therefore cover only the absent case.
template <typename M> std::optional<M> Storage::readMessage(const QString& key) {
    const auto text = prefs_.getString(key);
    if (!text) return std::nullopt;
    return tagjson::decodeAs<M>(text->toUtf8());
}

language::Language Storage::getTranscribeLang() {
    return readMessage<language::Language>(keys::transcribeLang).value_or(builtInEnglish());
}

void Storage::saveTranscribeLang(const language::Language& language) {
    prefs_.setString(keys::transcribeLang, QString::fromUtf8(tagjson::encode(language)));
}

language::Language Storage::getTranslateLang() {
    return readMessage<language::Language>(keys::translateLang).value_or(builtInChinese());
}

void Storage::saveTranslateLang(const language::Language& language) {
    prefs_.setString(keys::translateLang, QString::fromUtf8(tagjson::encode(language)));
}

std::optional<translation::Engine> Storage::getTranslateEngine() {
    return readMessage<translation::Engine>(keys::translateEngine);
}

void Storage::saveTranslateEngine(const translation::Engine& engine) {
    prefs_.setString(keys::translateEngine, QString::fromUtf8(tagjson::encode(engine)));
}

double Storage::getOriginalFontSize() {
    // The default follows the screen: a height scale of 2 gives 24. A saved size is returned as it
    // was stored, without scaling.
    return prefs_.getDouble(keys::originalFontSize).value_or(12 * heightScale_());
}
void Storage::saveOriginalFontSize(double size) {
    prefs_.setDouble(keys::originalFontSize, size);
}
double Storage::getTargetFontSize() {
    return prefs_.getDouble(keys::targetFontSize).value_or(12 * heightScale_());
}
void Storage::saveTargetFontSize(double size) {
    prefs_.setDouble(keys::targetFontSize, size);
}

// A colour counts as stored only when all four components are there; if one is missing the whole
// default is used, never a mixture.
Rgba Storage::readColour(const QString& key, quint32 defaultArgb) {
    const auto r = prefs_.getDouble(key + QStringLiteral("#r"));
    const auto g = prefs_.getDouble(key + QStringLiteral("#g"));
    const auto b = prefs_.getDouble(key + QStringLiteral("#b"));
    const auto a = prefs_.getDouble(key + QStringLiteral("#a"));
    if (r && g && b && a) return {*r, *g, *b, *a};
    return Rgba::fromArgb(defaultArgb);
}

// The suffixes must match those in readColour(), or a saved colour would read back as the default.
void Storage::writeColour(const QString& key, const Rgba& colour) {
    prefs_.setDouble(key + QStringLiteral("#r"), colour.r);
    prefs_.setDouble(key + QStringLiteral("#g"), colour.g);
    prefs_.setDouble(key + QStringLiteral("#b"), colour.b);
    prefs_.setDouble(key + QStringLiteral("#a"), colour.a);
}

Rgba Storage::getOriginalFontColor() {
    // Black at alpha 0xDD, which is 221 / 255 or about 0.87.
    return readColour(keys::originalFontColor, 0xDD000000);
}
void Storage::saveOriginalFontColor(const Rgba& colour) {
    writeColour(keys::originalFontColor, colour);
}
Rgba Storage::getTargetFontColor() {
    return readColour(keys::targetFontColor, 0xFF448AFF);
}
void Storage::saveTargetFontColor(const Rgba& colour) {
    writeColour(keys::targetFontColor, colour);
}

bool Storage::readBool(const QString& key, bool fallback) {
    return prefs_.getBool(key).value_or(fallback);
}

bool Storage::getAutoSave() {
    return readBool(keys::autoSave, true);
}
void Storage::setAutoSave(bool flag) {
    prefs_.setBool(keys::autoSave, flag);
}
bool Storage::getEchoCancel() {
    return readBool(keys::echoCancel, true);
}
void Storage::setEchoCancel(bool flag) {
    prefs_.setBool(keys::echoCancel, flag);
}
bool Storage::getAutoGain() {
    return readBool(keys::autoGain, true);
}
void Storage::setAutoGain(bool flag) {
    prefs_.setBool(keys::autoGain, flag);
}
bool Storage::getSpokenAudio() {
    return readBool(keys::spokenAudio, false);
}
void Storage::setSpokenAudio(bool flag) {
    prefs_.setBool(keys::spokenAudio, flag);
}

QString Storage::getMode() {
    return prefs_.getString(keys::lineMode).value_or(QStringLiteral("quic"));
}
void Storage::setMode(const QString& mode) {
    prefs_.setString(keys::lineMode, mode);
}

std::optional<QString> Storage::getEndpoint() {
    return prefs_.getString(keys::endpoint);
}

void Storage::setEndpoint(const QString& endpoint) {
    // A blank endpoint is dropped, so the previous one stays in force.
    if (isBlank(endpoint)) return;
    prefs_.setString(keys::endpoint, endpoint);
}

std::optional<QString> Storage::getIdentifier() {
    return prefs_.getString(keys::identifier);
}

// Returns the text as given even when it was blank and nothing was stored; cleanIdentifier() is
// the way to erase.
QString Storage::saveIdentifier(const QString& text) {
    if (!isBlank(text)) prefs_.setString(keys::identifier, text);
    return text;
}

void Storage::cleanIdentifier() {
    prefs_.remove(keys::identifier);
}

// The preferences win, and the secure store is asked only when they hold nothing usable. An id
// found there is returned but not copied across. With neither, the result is an empty string.
QCoro::Task<QString> Storage::getDeviceId() {
    const auto stored = prefs_.getString(keys::deviceId);
    if (stored && !isBlank(*stored)) co_return *stored;
    const auto secure = co_await keychain_.getData();
    if (!secure || isBlank(*secure)) co_return QString();
    co_return *secure;
}

// The text is taken by value because the coroutine may suspend at the removal and still has to
// return it afterwards; a reference could dangle by then.
QCoro::Task<QString> Storage::saveDeviceId(QString text) {
    if (!isBlank(text)) {
        // The new id is written before the legacy entry goes, so if the removal fails
        // getDeviceId() already finds the new one. Blank text touches neither store.
        prefs_.setString(keys::deviceId, text);
        co_await keychain_.deleteData();
    }
    co_return text;
}

// Both places must be cleared: if the secure entry remained, getDeviceId() would fall back to it
// and bring the old id back.
QCoro::Task<void> Storage::cleanDeviceId() {
    prefs_.remove(keys::deviceId);
    co_await keychain_.deleteData();
}

std::optional<device::DeviceResponse> Storage::getDeviceInfo() {
    return readMessage<device::DeviceResponse>(keys::deviceInfo);
}

void Storage::saveDeviceInfo(const std::optional<device::DeviceResponse>& record) {
    // An empty optional keeps the stored record; use removeDeviceInfo() to drop it.
    if (!record) return;
    prefs_.setString(keys::deviceInfo, QString::fromUtf8(tagjson::encode(*record)));
}

void Storage::removeDeviceInfo() {
    prefs_.remove(keys::deviceInfo);
}

// Creates the id on first use and stores it at once, so later calls return the same one. Id128
// writes the UUID as 32 hexadecimal digits without braces or hyphens. A blank stored value is
// replaced as if it were absent.
QString Storage::getLocalID() {
    const auto stored = prefs_.getString(keys::localId);
    if (stored && !isBlank(*stored)) return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    prefs_.setString(keys::localId, id);
    return id;
}

qint64 Storage::increment() {
    return prefs_.increment(keys::increment);
}

// Goes through Settings::storage(), so the counter is the one shared by the whole process.
qint64 LocalDataUtil::increment() {
    return Settings::storage().increment();
}

} // namespace lingora
