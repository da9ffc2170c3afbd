// The state of one floating subtitle window: the newest original text and translation pushed by
// the main window ("updateSubtitle"), and the reader's choices of font size, colours and whether
// the original shows. Nothing is kept: every window starts with the defaults.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class SubtitleWindows;

class SubtitleController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(int windowId READ windowId WRITE setWindowId NOTIFY windowIdChanged)
    Q_PROPERTY(QString originalText READ originalText NOTIFY textChanged)
    Q_PROPERTY(QString translateText READ translateText NOTIFY textChanged)
    Q_PROPERTY(bool showOriginal READ showOriginal WRITE toggleShowOriginal NOTIFY showOriginalChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(double translateFontSize READ translateFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QColor originalColor READ originalColor WRITE setOriginalColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor translateColor READ translateColor WRITE setTranslateColor NOTIFY colorsChanged)
    Q_PROPERTY(QVariantList colorOptions READ colorOptions CONSTANT)
    Q_PROPERTY(bool closed READ closed NOTIFY closedChanged)

  public:
    static constexpr double initialFontSize = 16;
    static constexpr double minFontSize = 12;
    static constexpr double maxFontSize = 24;
    static constexpr double fontStep = 2;

    explicit SubtitleController(QObject* parent = nullptr);
    ~SubtitleController() override;

    // Registers the inter-window handler of this window once QML has set the window id.
    void classBegin() override {}
    void componentComplete() override;

    int windowId() const { return windowId_; }
    void setWindowId(int id);
    QString originalText() const { return originalText_; }
    QString translateText() const { return translateText_; }
    bool showOriginal() const { return showOriginal_; }
    double fontSize() const { return fontSize_; }
    double translateFontSize() const { return fontSize_ - fontStep; }
    QColor originalColor() const { return originalColor_; }
    QColor translateColor() const { return translateColor_; }
    // Red, blue accent, green, purple, orange, brown, cyan, teal, pink, white, yellow.
    QVariantList colorOptions() const;
    bool closed() const { return closed_; }

    Q_INVOKABLE void toggleShowOriginal(bool value);
    Q_INVOKABLE void setOriginalColor(const QColor& color);
    Q_INVOKABLE void setTranslateColor(const QColor& color);
    // +2 without an upper limit.
    Q_INVOKABLE void increaseFontSize();
    // −2, then kept within 12 … 24 (so from 26 or more one press gives 24).
    Q_INVOKABLE void decreaseFontSize();
    // Closes this window (its close glyph).
    Q_INVOKABLE void closeWindow();
    // The window is being closed: no more scrolling.
    void onClose();

    // A method called from another window: "updateSubtitle" with {originalText, translateText}
    // stores both texts and asks the screen to scroll to the bottom; "windowClose" runs onClose().
    // Other methods are ignored. The answer is always empty.
    QVariant handleMethod(const QString& method, const QVariant& arguments);

  signals:
    void windowIdChanged();
    void textChanged();
    void showOriginalChanged();
    void fontSizeChanged();
    void colorsChanged();
    void closedChanged();
    // After the new text has been laid out, both areas go to their end.
    void scrollToBottomRequested();

  private:
    void setFontSize(double size);
    void registerHandler();

    int windowId_ = 0;
    QString originalText_;
    QString translateText_;
    bool showOriginal_ = true;
    double fontSize_ = initialFontSize;
    QColor originalColor_ = Qt::white;
    QColor translateColor_;
    bool closed_ = false;
    bool complete_ = false;
    QPointer<SubtitleWindows> windows_;
};

} // namespace lingora
