#pragma once

#include <QRectF>

namespace vexo::project_data {

// The phase of one site relative to a reference site at one frequency, in site order.
struct RelativePhaseSample {
    // Written by the analysis export under the names in the comments.
    enum Reason {
        Usable = 0,        // "usable"
        Unavailable = 1,   // "unavailable"
        ShortOverlap = 2,  // "short_overlap"
        WeakFit = 3,       // "weak_fit"
        UnstablePhase = 4, // "unstable_phase"
    };

    QRectF cell;
    double sampleX = 0.0;
    double sampleY = 0.0;
    bool valid = false;
    int reason = Unavailable;
    double phaseDegrees = 0.0; // (-180, 180], positive leads the reference
    double quality = 0.0;      // fit fraction, 0..1
    int intervalStart = 0;
    int intervalLength = 0;    // 0 or negative when the segments do not overlap
};

} // namespace vexo::project_data
