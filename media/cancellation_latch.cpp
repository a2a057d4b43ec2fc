#include "cancellation_latch.h"

#include "media/internal/libav_ffmpeg.h"

#include <utility>

namespace vexo::media::libav {

CancellationLatch::CancellationLatch(project_data::CancellationCallback callback)
    : m_callback(std::move(callback))
{
}

bool CancellationLatch::query()
{
    if (m_set)
        return true;
    if (!m_callback)
        return false;
    try {
        m_set = m_callback();
    } catch (...) {
        // The callback runs inside FFmpeg's C frames as well; an exception must not unwind them.
        m_set = true;
    }
    return m_set;
}

int interruptCallback(void* opaque)
{
    if (opaque == nullptr)
        return 0;
    return static_cast<CancellationLatch*>(opaque)->query() ? 1 : 0;
}

AVIOInterruptCB interruptCallbackFor(CancellationLatch* latch)
{
    return AVIOInterruptCB{&interruptCallback, latch};
}

} // namespace vexo::media::libav
