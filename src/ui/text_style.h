// The text style of a transcript on a screen: colour and size of the originals and of the
// translations ("target" text), as the settings store keeps them. The font dialog changes them at
// once; save() stores one kind. Screens that show a transcript hold one and bind to it.
#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class TextStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a screen's text style comes from its controller")
    Q_PROPERTY(QColor originalFontColor READ originalFontColor WRITE setOriginalFontColor NOTIFY changed)
    Q_PROPERTY(double originalFontSize READ originalFontSize WRITE setOriginalFontSize NOTIFY changed)
    Q_PROPERTY(QColor targetFontColor READ targetFontColor WRITE setTargetFontColor NOTIFY changed)
    Q_PROPERTY(double targetFontSize READ targetFontSize WRITE setTargetFontSize NOTIFY changed)

  public:
    static constexpr double defaultFontSize = 16;

    // Black at 87 % and blue accent at the default size until load().
    explicit TextStyle(QObject* parent = nullptr);

    // Reads the four values from the settings. A stored size below smallestSize shows as
    // defaultFontSize (0: every stored size is taken). Settings that cannot be read leave the
    // current values (logged): a screen shows its text in any case.
    void load(double smallestSize = 0);
    // Stores both values of the originals (true) or of the translations. A store that cannot be
    // written becomes the screen's notice; the values still apply to this screen.
    Q_INVOKABLE void save(bool original);

    QColor originalFontColor() const { return originalFontColor_; }
    double originalFontSize() const { return originalFontSize_; }
    QColor targetFontColor() const { return targetFontColor_; }
    double targetFontSize() const { return targetFontSize_; }
    void setOriginalFontColor(const QColor& c);
    void setOriginalFontSize(double size);
    void setTargetFontColor(const QColor& c);
    void setTargetFontSize(double size);

  signals:
    void changed();

  private:
    QColor originalFontColor_;
    double originalFontSize_ = defaultFontSize;
    QColor targetFontColor_;
    double targetFontSize_ = defaultFontSize;
};

} // namespace lingora
