// Random texts for one-time login requests (not for secrets).
#pragma once

#include <QRandomGenerator>
#include <QString>

namespace lingora {

struct RandomUtil {
    // 18 characters drawn uniformly from a–z, A–Z and 0–9.
    static QString nextString() {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QString out;
        out.reserve(18);
        for (int i = 0; i < 18; ++i)
            out += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
        return out;
    }
};

} // namespace lingora
