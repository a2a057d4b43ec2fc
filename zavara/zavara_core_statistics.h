#pragma once

#include <QtGlobal>

namespace vexo::zavara_core {

// Where the motion processor's time went since its last configuration or reset. The nine
// stage sums are in microseconds of a monotonic timer on the processor's calling thread;
// the pipeline copies them, with the last three fields, into its run statistics.
struct ZavaraCoreStatistics {
    qint64 luminanceUs = 0;
    qint64 pyramidDecompositionUs = 0;
    qint64 quadratureUs = 0;
    qint64 phaseAccumulationUs = 0;
    qint64 temporalFilterUs = 0;
    qint64 phaseDenoisingUs = 0;
    qint64 phaseShiftUs = 0;
    qint64 reconstructionUs = 0;
    qint64 compositionUs = 0;
    qint64 measuredFrames = 0;
    int zavaraProcessingFrameWidth = 0;
    int zavaraProcessingFrameHeight = 0;
    bool regionProcessingOptimizationApplied = false;
};

} // namespace vexo::zavara_core
