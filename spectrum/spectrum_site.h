#pragma once

#include <QRectF>

#include <vector>

namespace vexo::project_data {

// One cell of the analysis grid with the phase signals measured at its sample point.
struct SpectrumSite {
    double sampleX = 0.0; // normalised centre of the chosen pixel of the reduced image
    double sampleY = 0.0;
    QRectF cell;          // normalised cell rectangle
    bool textured = false;
    bool accepted = false;
    int lowContrastSamples = 0;
    int phaseJumpSamples = 0;
    int nonFiniteSamples = 0;
    int validSamples = 0;
    int gapCount = 0;
    int segmentStart = 0;  // first sample of the longest continuous run (0 when none)
    int segmentLength = 0; // its length (0 when none)
    // One sample per frame after the first; a lost sample is NaN. Empty when untextured.
    std::vector<float> xSignal;
    std::vector<float> ySignal;

    // The site can take part in a phase comparison: an accepted segment of at least 64
    // samples that lies inside two signals of equal length (at most 65536 samples).
    bool hasAcceptedSegment() const;
};

} // namespace vexo::project_data
