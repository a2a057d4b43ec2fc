/*
 * Turns the frame counts of one report into a share of the work.
 */
#include "processing_progress.h"

#include <algorithm>

namespace vexo::project_data {

double ProcessingProgress::fraction() const
{
    if (totalFrames <= 0)
        return 0.0;
    const double share = static_cast<double>(completedFrames) / static_cast<double>(totalFrames);
    // More completed frames than announced still give 1: 105 of 100 is 1.05 before the clamp.
    return std::clamp(share, 0.0, 1.0);
}

} // namespace vexo::project_data
