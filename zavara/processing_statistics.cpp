/*
 * Derives sums, a remainder and a frame rate from the stored durations without changing them.
 */
#include "processing_statistics.h"

namespace vexo::project_data {

qint64 ProcessingStatistics::accountedElapsedUs() const
{
    return sourceOpeningUs + sourceSeekUs + decoderUs + zavaraProcessingUs + encoderStartupUs
        + encoderWriteUs + encoderFinalizeUs + parametersWriteUs + publicationUs;
}

qint64 ProcessingStatistics::unaccountedElapsedUs() const
{
    const qint64 difference = totalElapsedUs - accountedElapsedUs();
    return difference > 0 ? difference : 0;
}

qint64 ProcessingStatistics::encoderCriticalPathUs() const
{
    return encoderStartupUs + encoderWriteUs + encoderFinalizeUs;
}

// Adds up the processor's own stage times, which accountedElapsedUs() does not include.
qint64 ProcessingStatistics::measuredZavaraStagesUs() const
{
    return luminanceUs + pyramidDecompositionUs + quadratureUs + phaseAccumulationUs
        + temporalFilterUs + phaseDenoisingUs + phaseShiftUs + reconstructionUs + compositionUs;
}

double ProcessingStatistics::frameThroughputFps() const
{
    if (measuredFrames <= 0 || frameLoopElapsedUs <= 0)
        return 0.0;
    // The factor 1e6 turns microseconds into seconds: 300 frames in 12000000 microseconds give 25
    // frames per second.
    return static_cast<double>(measuredFrames) * 1e6 / static_cast<double>(frameLoopElapsedUs);
}

bool ProcessingStatistics::hasMeasurements() const
{
    // Either value is enough, so a run that ended before its first measured frame still counts.
    return totalElapsedUs > 0 || measuredFrames > 0;
}

} // namespace vexo::project_data
