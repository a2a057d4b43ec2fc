#pragma once

#include <QRectF>

namespace vexo::project_data {

// One row of the band-power map, computed on demand from a site spectrum.
struct SiteBandPower {
    double sampleX = 0.0;
    double sampleY = 0.0;
    QRectF cell;
    double power = 0.0;           // relative to the strongest valid row; 0 when not valid
    double peakFrequencyHz = 0.0; // strongest bin inside the band; 0 when the band has none
    bool valid = false;
};

} // namespace vexo::project_data
