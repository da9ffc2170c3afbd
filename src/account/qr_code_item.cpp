/*
 * Turns a text into a square matrix of modules with libqrencode and paints that matrix. Encoding
 * happens once per text change, in setText; paint only reads the stored result, so repaints and
 * resizes do not encode again.
 */
#include "qr_code_item.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace lingora {

QrMatrix encodeQr(const QString& text) {
    QrMatrix out;
    if (text.isEmpty()) return out;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest version that fits. The result belongs to the
    // caller and needs QRcode_free, also on an early return.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code) return out;
    out.size = code->width;
    out.dark.resize(std::size_t(out.size) * out.size);
    // Only the lowest bit of each byte is the colour; the others describe the module's role.
    for (std::size_t i = 0; i < out.dark.size(); ++i)
        out.dark[i] = code->data[i] & 1;
    return out;
}

QrCodeItem::QrCodeItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void QrCodeItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // Encoded before the signal, because modules is announced by textChanged too.
    matrix_ = encodeQr(text);
    emit textChanged();
    update();
}

void QrCodeItem::paint(QPainter* painter) {
    if (matrix_.size == 0) return;
    // Whole-pixel modules keep the code sharp; what is left over is split around it.
    const qreal side = std::min(width(), height());
    // 25 modules in a 110 by 110 item get 4 pixels each, leaving a margin of 5 on every side. An
    // item smaller than the matrix still gets 1 pixel per module, so the code then reaches past
    // its edges.
    const int module = std::max(1, int(std::floor(side / matrix_.size)));
    const qreal offsetX = (width() - module * matrix_.size) / 2;
    const qreal offsetY = (height() - module * matrix_.size) / 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int r = 0; r < matrix_.size; ++r)
        for (int c = 0; c < matrix_.size; ++c)
            if (matrix_.at(r, c))
                painter->drawRect(QRectF(offsetX + c * module, offsetY + r * module, module, module));
}

} // namespace lingora
