// The session whose text is read from the screen: each captured screen image goes to the OCR
// service with the current mode as its description, and the text it reads enters the transcript as
// if the voice line had recognised it. In copy mode the clipboard is read once a second instead.
#pragma once

#include "screen_session_controller.h"

#include <QVariantList>

namespace lingora {

class ImageScreenTranscribeController : public ScreenSessionController {
    Q_OBJECT
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(bool copyMode READ copyMode NOTIFY modeChanged)
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)

  public:
    static inline const QString comicMode = QStringLiteral("漫画模式");
    static inline const QString filmMode = QStringLiteral("电影模式");
    static inline const QString gameMode = QStringLiteral("游戏模式");
    static inline const QString copyModeTitle = QStringLiteral("复制模式");
    // OCR calls in flight at most; a frame arriving beyond that is skipped (the next one follows
    // within a second and carries the newer screen anyway).
    static constexpr int maxFramesInFlight = 4;

    explicit ImageScreenTranscribeController(
        ScreenSessionEnvironment env = ScreenSessionEnvironment::production());

    const QString& mode() const { return mode_; }
    bool copyMode() const { return mode_ == copyModeTitle; }
    // The four modes, in menu order: maps with "title" and "subtitle".
    static QVariantList modes();
    // Chooses a mode; frames sent from now on carry it. Unknown titles are ignored.
    Q_INVOKABLE void setMode(const QString& title);
    const QString& lastClipboardText() const { return lastClipboardText_; }
    int framesSent() const { return framesSent_; }

  signals:
    void modeChanged();

  protected:
    void initVariant() override;
    QCoro::Task<bool> startCapture() override;
    bool pressWithoutCapture() override;
    bool saveStopsCapture() const override { return !copyMode(); }
    void onCaptureSecond() override;
    QCoro::Task<void> closeVariant() override;

  private:
    void onImage(const QByteArray& image);
    QCoro::Task<void> recognize(QByteArray image, QString desc, qint64 frame);

    QString mode_ = comicMode;
    QString lastClipboardText_;
    qint64 nextFrame_ = 0;
    qint64 lastPublishedFrame_ = -1;
    int inFlight_ = 0;
    int framesSent_ = 0;
    Subscription dataSub_, connectivitySub_;
};

} // namespace lingora
