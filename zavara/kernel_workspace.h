#pragma once

#include "image_plane.h"

#include <array>

namespace vexo::zavara_core {

// Scratch planes that a caller keeps between calls of the kernels that need temporaries
// (in-place blurs and phase denoising), so that repeated calls allocate nothing once the
// slots have grown to the largest size used. A kernel given a workspace may resize and
// overwrite every slot; planes passed to it as inputs or outputs must not be slots of the
// same workspace. Used from one thread at a time.
class KernelWorkspace {
public:
    static constexpr int kSlotCount = 4;

    ImagePlane& slot(int index) { return m_slots[index]; }

    // Frees the slots' memory.
    void release() { m_slots = {}; }

private:
    std::array<ImagePlane, kSlotCount> m_slots;
};

} // namespace vexo::zavara_core
