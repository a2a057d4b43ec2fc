#pragma once

#include "media/processing_callbacks.h"
#include "processing_request.h"
#include "processing_result.h"

namespace vexo::processing {

// Runs one processing request from the source video to its destination on the calling thread.
// Progress and cancellation cross threads only through the two callbacks, both of which are
// invoked on the calling thread.
class IProcessingPipeline {
public:
    virtual ~IProcessingPipeline() = default;

    // Never throws; the result is always succeeded, failed or cancelled.
    virtual project_data::ProcessingResult run(
        const project_data::ProcessingRequest& request,
        const project_data::ProcessingProgressCallback& progress,
        const project_data::CancellationCallback& cancel) = 0;
};

} // namespace vexo::processing
