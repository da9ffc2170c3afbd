// The permission dialog's "去开启权限": asks the translation channel to open the microphone access.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class MicrophoneAccess : public QObject {
    Q_OBJECT
    QML_ELEMENT

  public:
    static inline const QString channel = QStringLiteral("com.qemtra.voxilo.translation");

    using QObject::QObject;

    // The channel has no handler on the desktop: the call fails, which is logged and otherwise
    // ignored.
    Q_INVOKABLE void requestAccess();
};

} // namespace lingora
