// The picture translation screen ("智能识别", route /vision): a picture from a file or the camera,
// its text lines found on this machine and overlaid in place with their translations.
#pragma once

#include "text_recognizer.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;

namespace lingora {

class VisionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY imageChanged)
    Q_PROPERTY(int imageWidth READ imageWidth NOTIFY imageChanged)
    Q_PROPERTY(int imageHeight READ imageHeight NOTIFY imageChanged)
    // "idle", "analyzing", "translating" or "done".
    Q_PROPERTY(QString viewState READ viewState NOTIFY viewStateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY viewStateChanged)
    Q_PROPERTY(bool showTranslation READ showTranslation NOTIFY linesChanged)
    // One map per line: x, y, width, height (picture pixels), original, translation (absent when
    // the line has none) and text (what the box shows now).
    Q_PROPERTY(QVariantList boxes READ boxes NOTIFY linesChanged)
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
    Q_PROPERTY(QString cameraReason READ cameraReason CONSTANT)

  public:
    enum class ViewState { idle, analyzing, translating, done };

    explicit VisionController(QObject* parent = nullptr);
    ~VisionController() override;

    bool hasImage() const { return !image_.isEmpty(); }
    QUrl imageSource() const { return imageSource_; }
    int imageWidth() const { return imageSize_.width(); }
    int imageHeight() const { return imageSize_.height(); }
    QString viewState() const;
    bool busy() const { return state_ == ViewState::analyzing || state_ == ViewState::translating; }
    bool showTranslation() const { return showTranslation_; }
    QVariantList boxes() const;
    bool cameraAvailable() const { return cameraAvailable_; }
    QString cameraReason() const { return cameraReason_; }

    const QList<TextLine>& lines() const { return lines_; }
    const QMap<int, QString>& translations() const { return translations_; }

    // "相册": the file the user chose in the file dialog.
    Q_INVOKABLE void openFile(const QUrl& file);
    // "拍照": one picture from the default camera.
    Q_INVOKABLE void takePhoto();
    // "清空".
    Q_INVOKABLE void clear();
    // "看原文" / "看译文".
    Q_INVOKABLE void toggleTranslation();

    // The whole path after a pick: orientation, recognition, translation.
    QCoro::Task<void> load(QByteArray picture);

  signals:
    void imageChanged();
    void viewStateChanged();
    void linesChanged();

  private:
    QCoro::Task<void> pickFile(QString path);
    QCoro::Task<void> translate(quint64 generation);
    void setState(ViewState state);
    void stopCamera();

    QByteArray image_;
    QSize imageSize_;
    QUrl imageSource_;
    QTemporaryDir pictures_;
    int pictureCount_ = 0;
    QList<TextLine> lines_;
    QMap<int, QString> translations_;
    ViewState state_ = ViewState::idle;
    bool showTranslation_ = false;
    // Each picture has its own number: work for an earlier one is dropped when it ends.
    quint64 generation_ = 0;
    bool cameraAvailable_ = false;
    QString cameraReason_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QImageCapture> capture_;
    std::unique_ptr<QMediaCaptureSession> session_;
};

} // namespace lingora
