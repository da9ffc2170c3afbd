// The AI polish of one section's translation: the dialog's three states and the request through
// the translator engine with the engine "AiSuper".
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class AiRepairController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sourceText MEMBER sourceText_ NOTIFY textsChanged)
    Q_PROPERTY(QString currentTranslation MEMBER currentTranslation_ NOTIFY textsChanged)
    // Empty: the stored languages of the session.
    Q_PROPERTY(QString fromLanguage MEMBER fromLanguage_ NOTIFY textsChanged)
    Q_PROPERTY(QString toLanguage MEMBER toLanguage_ NOTIFY textsChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString suggestion READ suggestion NOTIFY stateChanged)

  public:
    enum class State { Initial, Loading, Success };
    Q_ENUM(State)
    static inline const QString engine = QStringLiteral("AiSuper");

    using QObject::QObject;

    State state() const { return state_; }
    QString suggestion() const { return suggestion_; }

    // "开始优化"
    Q_INVOKABLE void start();
    QCoro::Task<void> request();

  signals:
    void textsChanged();
    void stateChanged();

  private:
    void setState(State state, QString suggestion = {});
    QString sourceText_;
    QString currentTranslation_;
    QString fromLanguage_;
    QString toLanguage_;
    State state_ = State::Initial;
    QString suggestion_;
};

} // namespace lingora
