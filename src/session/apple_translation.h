// Where the newest subtitle text goes outside the main screen: the application's own floating
// subtitle window while one is open, otherwise the host's floating subtitle window over the
// "com.qemtra.voxilo.floating" channel. Also opens and closes the subtitle window, and keeps the
// newest text for any window of the application that shows it.
#pragma once

#include "section.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace lingora {

struct SubtitleText {
    QString originalText;
    QString translateText;
};

class AppleTranslation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString originalText READ originalText NOTIFY textChanged)
    Q_PROPERTY(QString translateText READ translateText NOTIFY textChanged)
    // Whether a subtitle window is open (the "悬浮字幕" button's state).
    Q_PROPERTY(bool pip READ isPip NOTIFY pipChanged)

  public:
    static inline const QString floatingChannel = QStringLiteral("com.qemtra.voxilo.floating");
    static inline const QString windowArgument = QStringLiteral("Subtitle Window");

    AppleTranslation();
    static AppleTranslation& instance();
    static AppleTranslation* create(QQmlEngine*, QJSEngine*);

    // The last two sections, older first, their originals and translations each joined by a line
    // feed; nothing for an empty list.
    static std::optional<SubtitleText> payloadOf(const QList<Section>& sections);

    // Pushes the newest text to the open subtitle window, or else to the host; failures are
    // logged, never passed on.
    void floatingText(const QList<Section>& sections);
    // Sends the texts to the subtitle window AppGlobal.subtitleWindowId; a failure is logged.
    QCoro::Task<void> updateText(QString originalText, QString translateText);

    // Opens the subtitle window, or closes it when one is open.
    Q_INVOKABLE void startPip();
    // Closes the subtitle window this instance created, if it is open.
    Q_INVOKABLE void closePip();
    Q_INVOKABLE bool isPip() const;

    QString originalText() const { return current_.originalText; }
    QString translateText() const { return current_.translateText; }

  signals:
    void textChanged();
    void pipChanged();

  private:
    // Creates and shows the subtitle window at 100,100, 400 × 150; its id. Throws AppError.
    int createSubtitleWindow();
    static QCoro::Task<void> sendToHost(SubtitleText text);

    SubtitleText current_;
    // The window created last.
    std::optional<int> handle_;
};

} // namespace lingora
