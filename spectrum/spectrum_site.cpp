/*
 * Checks a site's segment bounds against its two signals.
 */
#include "spectrum_site.h"

namespace vexo::project_data {

bool SpectrumSite::hasAcceptedSegment() const
{
    if (!accepted || segmentStart < 0 || segmentLength < 64)
        return false;
    if (xSignal.size() > 65536 || xSignal.size() != ySignal.size())
        return false;
    // Summed in 64 bits, so large int fields cannot overflow.
    return static_cast<qint64>(segmentStart) + segmentLength <= static_cast<qint64>(xSignal.size());
}

} // namespace vexo::project_data
