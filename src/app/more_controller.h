// The settings page ("更多设置"): recorder switches, auto-save and the two translation timings.
#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class MoreController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool autoSave READ autoSave NOTIFY changed)
    Q_PROPERTY(bool autoGain READ autoGain NOTIFY changed)
    Q_PROPERTY(bool echoCancel READ echoCancel NOTIFY changed)
    Q_PROPERTY(bool spokenAudio READ spokenAudio NOTIFY changed)
    Q_PROPERTY(int maxBufferSeconds READ maxBufferSeconds NOTIFY changed)
    Q_PROPERTY(int pauseThresholdMs READ pauseThresholdMs NOTIFY changed)
    Q_PROPERTY(QString intervalSubtitle READ intervalSubtitle NOTIFY changed)

  public:
    using QObject::QObject;

    bool autoSave() const;
    bool autoGain() const;
    bool echoCancel() const;
    bool spokenAudio() const;
    int maxBufferSeconds() const;
    int pauseThresholdMs() const;
    QString intervalSubtitle() const;

    // "autoSave", "autoGain", "echoCancel" or "spokenAudio": inverts it and persists the new value.
    Q_INVOKABLE void toggle(const QString& field);
    // The drop-downs: "maxBufferSeconds" or "pauseThresholdMs" with the chosen value text.
    Q_INVOKABLE void choose(const QString& field, const QString& valueText);
    // "terms" or "privacy": opens the document in the system browser.
    Q_INVOKABLE void openDocument(const QString& which);

    static QUrl documentUrl(const QString& which);

  signals:
    void changed();
};

} // namespace lingora
