// A QR code of a text: the encoding (automatic version, error correction level L) and an item that
// paints it as black square modules on a transparent ground.
#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lingora {

struct QrMatrix {
    int size = 0;           // modules per side; 0 when the text could not be encoded
    std::vector<bool> dark; // row by row
    bool at(int row, int col) const { return dark[std::size_t(row) * size + col]; }
};

// An empty matrix for an empty text or one too long for any QR version.
QrMatrix encodeQr(const QString& text);

class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)

  public:
    explicit QrCodeItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int modules() const { return matrix_.size; }
    void paint(QPainter* painter) override;

  signals:
    void textChanged();

  private:
    QString text_;
    QrMatrix matrix_;
};

} // namespace lingora
