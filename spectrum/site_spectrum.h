#pragma once

#include <QRectF>

#include <vector>

namespace vexo::project_data {

// The power spectrum of one accepted site: the sum of the power spectra of its X and Y
// segments, not normalised, fftSize / 2 bins with bin 0 = 0.
struct SiteSpectrum {
    double sampleX = 0.0;
    double sampleY = 0.0;
    QRectF cell;
    std::vector<double> spectrum;
    double noiseFloor = 0.0; // median over bins 1 .. fftSize / 2 - 1, at least 1e-30
};

} // namespace vexo::project_data
