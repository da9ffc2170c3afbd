// The two actions of the update dialog.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class UpdatePrompt : public QObject {
    Q_OBJECT
    QML_ELEMENT

  public:
    using QObject::QObject;

    // "稍后": recorded; the dialog closes itself.
    Q_INVOKABLE void later();
    // "立即更新": recorded, and the address opened when the system can open it. The dialog stays.
    Q_INVOKABLE void update(const QString& url);
};

} // namespace lingora
