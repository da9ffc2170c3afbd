// Everything kept between runs outside the note database: languages, engine, fonts, colours,
// recorder switches, line choice and device identity. No other code touches the preferences file.
#pragma once

#include "preferences.h"
#include "services.h"

#include "device.pb.h"
#include "language.pb.h"
#include "translation.pb.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace lingora {

// A colour as four floating-point sRGB components, 0.0–1.0.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
    static Rgba fromArgb(quint32 argb);
    bool operator==(const Rgba&) const = default;
};

namespace keys {
inline const QString transcribeLang = QStringLiteral("TranscribeLang");
inline const QString translateLang = QStringLiteral("TranslateLang");
inline const QString translateEngine = QStringLiteral("TranslateEngine2");
inline const QString originalFontSize = QStringLiteral("OriginalFontSize");
inline const QString targetFontSize = QStringLiteral("TargetFontSize");
inline const QString originalFontColor = QStringLiteral("OriginalFontColor");
inline const QString targetFontColor = QStringLiteral("TargetFontColor");
inline const QString autoSave = QStringLiteral("isAutoSave");
inline const QString echoCancel = QStringLiteral("echoCancel");
inline const QString autoGain = QStringLiteral("autoGain");
inline const QString spokenAudio = QStringLiteral("spokenAudio");
inline const QString lineMode = QStringLiteral("line_mode");
inline const QString endpoint = QStringLiteral("endpoint");
inline const QString identifier = QStringLiteral("identifier");
inline const QString deviceId = QStringLiteral("device_id");
inline const QString deviceInfo = QStringLiteral("DeviceInfo");
inline const QString localId = QStringLiteral("local_id");
inline const QString increment = QStringLiteral("increment");
} // namespace keys

// The one legacy entry "device_id" of the secure credential store: read as a fallback, and deleted.
class KeychainService {
  public:
    explicit KeychainService(SecureStore& store) : store_(store) {}
    QCoro::Task<std::optional<QString>> getData();
    QCoro::Task<void> deleteData();

  private:
    SecureStore& store_;
};

class Storage {
  public:
    Storage(Preferences& prefs, SecureStore& secure);

    static language::Language builtInEnglish();
    static language::Language builtInChinese();

    // Reads of JSON values throw AppError when the stored text cannot be decoded.
    language::Language getTranscribeLang();
    void saveTranscribeLang(const language::Language& language);
    language::Language getTranslateLang();
    void saveTranslateLang(const language::Language& language);
    std::optional<translation::Engine> getTranslateEngine();
    void saveTranslateEngine(const translation::Engine& engine);

    double getOriginalFontSize();
    void saveOriginalFontSize(double size);
    double getTargetFontSize();
    void saveTargetFontSize(double size);
    Rgba getOriginalFontColor();
    void saveOriginalFontColor(const Rgba& colour);
    Rgba getTargetFontColor();
    void saveTargetFontColor(const Rgba& colour);

    bool getAutoSave();
    void setAutoSave(bool flag);
    bool getEchoCancel();
    void setEchoCancel(bool flag);
    bool getAutoGain();
    void setAutoGain(bool flag);
    bool getSpokenAudio();
    void setSpokenAudio(bool flag);

    QString getMode();
    void setMode(const QString& mode);
    std::optional<QString> getEndpoint();
    void setEndpoint(const QString& endpoint);

    std::optional<QString> getIdentifier();
    QString saveIdentifier(const QString& text);
    void cleanIdentifier();

    QCoro::Task<QString> getDeviceId();
    QCoro::Task<QString> saveDeviceId(QString text);
    QCoro::Task<void> cleanDeviceId();

    std::optional<device::DeviceResponse> getDeviceInfo();
    void saveDeviceInfo(const std::optional<device::DeviceResponse>& record);
    void removeDeviceInfo();

    QString getLocalID();

    // The untitled-note counter: returns the stored value plus one and stores it.
    qint64 increment();

    // Screen height divided by the 690-pixel design height; 1 where there is no screen.
    void setHeightScale(std::function<double()> scale) { heightScale_ = std::move(scale); }
    Preferences& preferences() { return prefs_; }

  private:
    template <typename M> std::optional<M> readMessage(const QString& key);
    Rgba readColour(const QString& key, quint32 defaultArgb);
    void writeColour(const QString& key, const Rgba& colour);
    bool readBool(const QString& key, bool fallback);

    Preferences& prefs_;
    KeychainService keychain_;
    std::function<double()> heightScale_ = [] { return 1.0; };
};

bool isBlank(const QString& text);

// The running number of untitled notes ("未命名 <n>").
struct LocalDataUtil {
    static qint64 increment();
};

} // namespace lingora
