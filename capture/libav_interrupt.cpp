/*
 * Lets another thread end blocking FFmpeg calls by setting an atomic flag.
 */
#include "capture/libav_interrupt.h"

#include <atomic>

namespace vexo::media::libav {

int interruptRequested(void* opaque)
{
    const auto* flag = static_cast<const std::atomic_bool*>(opaque);
    // A null opaque yields 0, so FFmpeg carries on.
    return flag != nullptr && flag->load() ? 1 : 0;
}

} // namespace vexo::media::libav
