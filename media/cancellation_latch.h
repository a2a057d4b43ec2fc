#pragma once

#include "processing_callbacks.h"

struct AVIOInterruptCB;

namespace vexo::media::libav {

// How a long FFmpeg operation notices that the user cancelled: the owner's callback is asked at
// every poll point, and the first true answer (or an exception thrown by the callback) is kept
// until the owner starts its next operation with reset(). One latch per analyzer, file source
// and sink; it lives on the thread that runs the owner's operations and is not itself shared
// between threads (the callbacks the program passes read a shared atomic flag).
class CancellationLatch {
public:
    explicit CancellationLatch(project_data::CancellationCallback callback = {});

    // A new operation begins: forget an earlier cancellation.
    void reset() { m_set = false; }
    // Latches a cancellation learnt some other way (e.g. from a helper that had its own latch).
    void set() { m_set = true; }
    // The latched state only; never asks the callback.
    bool isSet() const { return m_set; }

    // The cancellation query: true when latched; false without a callback; otherwise the
    // callback's answer, latched. A throwing callback counts as cancelled; nothing escapes.
    bool query();

    const project_data::CancellationCallback& callback() const { return m_callback; }

private:
    project_data::CancellationCallback m_callback;
    bool m_set = false;
};

// FFmpeg's interrupt callback: 1 (abort the blocking input operation) when opaque is a
// CancellationLatch whose query answers true, else 0. Called on the thread inside the FFmpeg call.
int interruptCallback(void* opaque);

// The interrupt callback record for a demuxer context's interrupt_callback member. The latch must
// outlive the context: FFmpeg calls back through it until avformat_close_input returns.
AVIOInterruptCB interruptCallbackFor(CancellationLatch* latch);

} // namespace vexo::media::libav
