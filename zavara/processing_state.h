#pragma once

#include <QtGlobal>

namespace vexo::project_data {

// State of a processing run. Consumers compare the numbers; no file or message carries
// the names. Pending and Cancelling keep the numbering but are produced by nothing yet.
enum class ProcessingState : qint32 {
    Idle = 0,
    Pending = 1,
    Running = 2,
    Cancelling = 3,
    Succeeded = 4,
    Failed = 5,
    Cancelled = 6,
};

} // namespace vexo::project_data
