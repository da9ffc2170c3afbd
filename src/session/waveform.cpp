/*
 * Maps level values to bar heights with a three-piece linear curve and keeps only as many of the
 * newest values as the width holds.
 */
#include "waveform.h"

#include <cmath>

namespace lingora {

double waveformBarHeight(double v, double minH, double maxH) {
    if (v < 30) return minH + (v / 30) * (minH + 3);
    // With heights 2 to 30, v = 50 gives 5 + 0.5 * 22 = 16.
    if (v <= 70) return minH + 3 + (v - 30) / 40 * (maxH - minH - 6);
    return maxH - 3 + (v - 70) / 30 * 3;
}

QList<double> waveformBarHeights(const QList<double>& values, const WaveformGeometry& g) {
    // A width of 52 with 3-wide bars gives floor(52 / 5) = 10 bars.
    const int fit = g.barWidth + 2 > 0 ? int(std::floor(g.availableWidth / (g.barWidth + 2))) : 0;
    const qsizetype count = std::max<qsizetype>(0, std::min<qsizetype>(fit, values.size()));
    QList<double> heights;
    heights.reserve(count);
    for (qsizetype i = values.size() - count; i < values.size(); ++i)
        heights << waveformBarHeight(values[i], g.minHeight, g.maxHeight);
    return heights;
}

} // namespace lingora
