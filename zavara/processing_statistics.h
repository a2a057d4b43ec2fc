#pragma once

#include <QtGlobal>

namespace vexo::project_data {

// Where the time of one run went. Durations are microseconds on the worker thread's
// monotonic timer; the motion-stage fields are copied from the processor's own statistics.
struct ProcessingStatistics {
    qint64 totalElapsedUs = 0;
    qint64 frameLoopElapsedUs = 0;
    qint64 sourceOpeningUs = 0;
    qint64 sourceSeekUs = 0;
    qint64 decoderUs = 0;
    qint64 zavaraProcessingUs = 0;
    qint64 encoderStartupUs = 0;
    qint64 encoderWriteUs = 0;
    qint64 encoderFinalizeUs = 0;
    qint64 parametersWriteUs = 0;
    qint64 publicationUs = 0;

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
    qint32 availableLogicalProcessorCount = 0;
    qint32 requestedZavaraWorkerThreadCount = 0; // 0: automatic
    qint32 zavaraWorkerThreadCount = 1;
    qint32 decoderThreadLimit = 0;               // 0: left to the decoder
    qint32 encoderThreadLimit = 0;               // 0: left to the encoder
    qint32 zavaraProcessingFrameWidth = 0;
    qint32 zavaraProcessingFrameHeight = 0;
    bool regionProcessingOptimizationApplied = false;

    // Sum of the nine pipeline phases.
    qint64 accountedElapsedUs() const;
    // Never negative: phases measured on their own can add up to more than the total.
    qint64 unaccountedElapsedUs() const;
    qint64 encoderCriticalPathUs() const;
    qint64 measuredZavaraStagesUs() const;
    double frameThroughputFps() const;
    bool hasMeasurements() const;
};

} // namespace vexo::project_data
