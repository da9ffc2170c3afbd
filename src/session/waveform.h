// The level meter's bars: which values are drawn and how tall each bar is.
#pragma once

#include <QList>

namespace lingora {

struct WaveformGeometry {
    double availableWidth = 0;
    double barWidth = 3;
    double minHeight = 2;  // scaled to the screen
    double maxHeight = 30; // the bar area's height, scaled
};

// Height of the bar for a level value v (80 - |dB|, at least 1).
double waveformBarHeight(double v, double minHeight, double maxHeight);

// The newest values that fit (one bar every barWidth + 2), oldest first, as bar heights.
QList<double> waveformBarHeights(const QList<double>& values, const WaveformGeometry& geometry);

} // namespace lingora
