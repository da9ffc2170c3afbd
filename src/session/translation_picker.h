// The language and engine picker: spoken language, target language, translation engine and, during
// a session, the translation switch. Choices are stored only by "记住设置".
#pragma once

#include "language.pb.h"
#include "translation.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace lingora {

QVariantMap engineToMap(const translation::Engine& engine);
translation::Engine engineFromMap(const QVariantMap& map);
// "zh-CN" → "zh", "en_US" → "en": the base code the server's language pairs use.
QString baseLanguageCode(const QString& code);
// The pairs ("en-es", lower case) the server reports for this engine, matched by id or name; empty
// when it is not listed or the server reports none.
QStringList enginePairs(const translation::EngineListResponse& list, const translation::Engine& engine);

class TranslationPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool showTranslateSwitch READ showTranslateSwitch WRITE setShowTranslateSwitch NOTIFY changed)
    Q_PROPERTY(bool translateEnabled READ translateEnabled NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString engineName READ engineName NOTIFY changed)
    Q_PROPERTY(bool hasEngine READ hasEngine NOTIFY changed)
    Q_PROPERTY(QString spokenName READ spokenName NOTIFY changed)
    Q_PROPERTY(QString targetName READ targetName NOTIFY changed)

  public:
    static inline const QString enginePlaceholder = QStringLiteral("请选择翻译引擎");
    static inline const QString languagePlaceholder = QStringLiteral("请选择");

    using QObject::QObject;

    bool showTranslateSwitch() const { return showTranslateSwitch_; }
    void setShowTranslateSwitch(bool on);
    bool translateEnabled() const;
    QString headline() const;
    QString engineName() const;
    bool hasEngine() const { return engine_.has_value(); }
    QString spokenName() const;
    QString targetName() const;

    // Loads the saved choices into the dialog.
    Q_INVOKABLE void load();
    // Inverts the translation switch at once (not saved).
    Q_INVOKABLE void toggleTranslate();
    Q_INVOKABLE void chooseEngine() { run(pickEngine()); }
    Q_INVOKABLE void chooseSpoken() { run(pickLanguage(false)); }
    Q_INVOKABLE void chooseTarget() { run(pickLanguage(true)); }
    // "记住设置": refused without an engine; otherwise stores and asks the dialog to close.
    Q_INVOKABLE bool save();

    QCoro::Task<void> pickEngine();
    QCoro::Task<void> pickLanguage(bool target);

  signals:
    void changed();
    void closeRequested();

  private:
    void run(QCoro::Task<void> task);

    bool showTranslateSwitch_ = false;
    std::optional<language::Language> spoken_;
    std::optional<language::Language> target_;
    std::optional<translation::Engine> engine_;
};

// The engine sheet: one row per engine; a tapped engine is taken only after a test translation of
// the saved spoken language's example into the saved target language comes back non-blank.
class EngineSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList engines READ engines WRITE setEngines NOTIFY changed)
    Q_PROPERTY(QString currentName READ currentName WRITE setCurrentName NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

  public:
    static constexpr qint64 minimumTestMs = 800;
    static constexpr qint64 acceptDelayMs = 300;

    using QObject::QObject;
    QVariantList engines() const { return engines_; }
    void setEngines(const QVariantList& engines);
    QString currentName() const { return currentName_; }
    void setCurrentName(const QString& name);
    QVariantList rows() const;

    Q_INVOKABLE void tap(int row);
    QCoro::Task<void> test(int row);

  signals:
    void changed();
    // The engine that passed its test; the sheet closes with it.
    void accepted(const QVariantMap& engine);

  private:
    QVariantList engines_;
    QString currentName_;
    std::vector<bool> testing_;
};

} // namespace lingora
